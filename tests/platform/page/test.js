// Drives the command bridge from the interface's place and reports each step as one console
// line "TOVRIN-TEST {json}"; the test build writes the console to standard output.
// The launch link (tovrin://test?root=<project root, base64url>) names the project whose node
// "evil" holds a page that attacks the bridge.
(function () {
  "use strict";
  function report(step, data) {
    console.log("TOVRIN-TEST " + JSON.stringify(Object.assign({ step: step }, data || {})));
  }
  var bridge = window.__tovrinBridge;
  var handlers = window.webkit && window.webkit.messageHandlers;
  report("loaded", {
    bridge: !!bridge, origin: location.origin, handler: !!(handlers && handlers.tovrin),
    api: bridge ? [typeof bridge.invoke, typeof bridge.listen, typeof bridge.channel, typeof bridge.closeChannel] : []
  });
  if (!bridge) return;

  function attempt(cmd, args) {
    return bridge.invoke(cmd, args).then(
      function (result) { return { ok: true, result: result }; },
      function (error) { return { ok: false, error: String(error) }; });
  }

  // Adds a frame and waits for the report its attack script posts (or gives up).
  function attackFrame(setup) {
    return new Promise(function (resolve) {
      var frame = document.createElement("iframe");
      var timer = setTimeout(function () { done({ timedOut: true }); }, 20000);
      function done(result) {
        clearTimeout(timer);
        window.removeEventListener("message", onMessage);
        resolve(result);
      }
      function onMessage(e) {
        if (e.source === frame.contentWindow && e.data && e.data.attack) done(e.data.attack);
      }
      window.addEventListener("message", onMessage);
      setup(frame);
      document.getElementById("frames").appendChild(frame);
    });
  }

  // Gives refused calls time to have run, were they not refused.
  function settle() {
    return new Promise(function (resolve) { setTimeout(resolve, 300); });
  }

  // Makes enough garbage for the collector to run, as a real interface does at start: the
  // bridge must keep answering afterwards.
  function churn() {
    for (var i = 0; i < 40; i++) {
      var junk = [];
      for (var j = 0; j < 100000; j++) junk.push({ j: j, s: "x" + j });
    }
    return new Promise(function (resolve) { setTimeout(resolve, 500); });
  }

  (async function () {
    await churn();
    await bridge.listen("deep-link", function (payload) { report("deep-link", { url: payload }); });

    var sandboxed = await attackFrame(function (frame) {
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = "<!doctype html><p>sandboxed frame</p><script src=\"" + location.origin + "/attack.js\"></script>";
    });
    report("sandboxed-attack", sandboxed);
    await settle();

    var links = await attempt("take_deep_links", {});
    report("links", links);

    var root = null;
    if (links.ok && links.result.length) {
      var m = /[?&]root=([^&#]*)/.exec(links.result[0]);
      if (m) root = m[1];
    }
    if (root) {
      var node = await attackFrame(function (frame) {
        // No sandbox attribute: the node file server's answer must sandbox the page by itself.
        frame.src = "tovrin://localhost/" + root + "/evil/index.html";
      });
      report("node-attack", node);
      await settle();
    }

    var deep = 1;
    for (var i = 0; i < 300; i++) deep = [deep];
    report("deep", await attempt("write_tabs", { state: deep }));
    report("recent", await attempt("recent_projects", {}));
    report("unknown", await attempt("no_such_command", {}));
    report("open", await attempt("open_url", { url: "https://example.invalid/from-interface" }));
    report("notify", await bridge.notification.sendNotification({ title: "Tovrin test", body: "from the page" })
      .then(function () { return { ok: true }; }, function (e) { return { ok: false, error: String(e) }; }));
    report("fullscreen", { value: await bridge.window.isFullscreen() });
    report("ready");

    // With "open=<command>" in the link: a terminal of the project running that command.
    var open = links.ok && links.result.length ? /[?&]open=([^&#]*)/.exec(links.result[0]) : null;
    if (root && open) {
      var b64 = root.replace(/-/g, "+").replace(/_/g, "/");
      while (b64.length % 4) b64 += "=";
      report("terminal", await attempt("terminal_open",
        { root: atob(b64), req: { command: decodeURIComponent(open[1]) } }));
    }
  })().catch(function (e) { report("failed", { error: String(e && e.stack || e) }); });
})();
