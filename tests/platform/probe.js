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
  // The drop test's project, "Drop here", is opened from Home; once its composer has kept its
  // place for half a second, the middle of its prompt field is reported (page pixels).
  var opened = false, place = "", still = 0, placed = false;
  setInterval(function () {
    var card = document.querySelector('[data-testid="project-card"][aria-label="Drop here"]');
    if (card && !opened) {
      opened = true;
      card.click();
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
