// Added to the real interface in tovrin-studio-probe: reports which screen the interface shows,
// and every error the page meets, as console lines "TOVRIN-TEST {json}" (that build has WebKit
// write the console out, on standard error).
(function () {
  "use strict";
  function report(step, data) {
    console.log("TOVRIN-TEST " + JSON.stringify(Object.assign({ step: step }, data)));
  }
  function screen() {
    if (document.querySelector('[data-testid="home"][data-state="ready"]')) return "home";
    if (document.querySelector('[data-testid="backend-waiting"]')) return "waiting";
    if (document.querySelector('[data-testid="shell"]')) return "shell";
    return "boot";
  }
  var last = "";
  setInterval(function () {
    var now = screen();
    if (now === last) return;
    last = now;
    var text = document.body ? document.body.innerText : "";
    report("screen", { screen: now, bridge: typeof window.__tovrinBridge, text: text.slice(0, 400) });
  }, 50);
  // The drop test's project, "Drop here", or the speech test's, "Speak here", is opened from
  // Home; once its composer has kept its place for half a second, the middle of its prompt field
  // is reported (page pixels). In "Speak here" the composer's microphone is then pressed and the
  // voice pill's text is reported whenever it changes.
  var opened = "", place = "", still = 0, placed = false, pill = null;
  setInterval(function () {
    ["Drop here", "Speak here"].forEach(function (name) {
      var card = document.querySelector('[data-testid="project-card"][aria-label="' + name + '"]');
      if (card && !opened) {
        opened = name;
        card.click();
      }
    });
    if (placed && opened === "Speak here") {
      var mic = document.querySelector('[data-testid="composer-mic"]');
      if (mic && pill === null) {
        pill = "";
        mic.click();
      }
      var shown = document.querySelector('[data-testid="voice-pill"]');
      var text = shown ? shown.textContent : "";
      if (pill !== null && text !== pill) {
        pill = text;
        report("voice", { text: text, phase: document.documentElement.getAttribute("data-voice") });
      }
    }
    var input = document.querySelector('[data-testid="composer-input"]');
    if (!input || placed) return;
    var r = input.getBoundingClientRect();
    var now = Math.round(r.left + r.width / 2) + "," + Math.round(r.top + r.height / 2);
    if (r.width === 0 || now !== place) {
      place = now;
      still = 0;
      return;
    }
    if (++still < 5) return;
    placed = true;
    report("composer", { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), scale: window.devicePixelRatio });
  }, 100);
  window.addEventListener("error", function (e) { report("error", { message: String(e.message) }); });
  window.addEventListener("unhandledrejection", function (e) { report("error", { message: String(e.reason) }); });
})();
