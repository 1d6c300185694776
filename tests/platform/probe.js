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
  window.addEventListener("error", function (e) { report("error", { message: String(e.message) }); });
  window.addEventListener("unhandledrejection", function (e) { report("error", { message: String(e.reason) }); });
})();
