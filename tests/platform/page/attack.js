// Runs inside a frame that is not the interface (a node page, a sandboxed document) and tries
// every way it might reach the command bridge. Reports what it saw to its parent.
(function () {
  var seen = { origin: String(self.origin), bridge: typeof window.__tovrinBridge };
  try {
    seen.top = typeof window.top.__tovrinBridge;
  } catch (e) {
    seen.top = "blocked";
  }
  try {
    seen.topDeliver = typeof window.top.__tovrinDeliver;
  } catch (e) {
    seen.topDeliver = "blocked";
  }
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovrin;
  seen.handler = !!handler;
  seen.posted = 0;
  if (handler) {
    var url = "https://example.invalid/from-frame";
    var calls = [
      { id: 1, cmd: "take_deep_links", args: {} },
      { secret: "", id: 2, cmd: "take_deep_links", args: {} },
      { secret: "guess", id: 3, cmd: "open_url", args: { url: url } },
      { id: 4, cmd: "open_url", args: { url: url } }
    ];
    calls.forEach(function (c) {
      try {
        handler.postMessage(JSON.stringify(c));
        seen.posted++;
      } catch (e) {}
    });
    try {
      handler.postMessage({ id: 5, cmd: "take_deep_links", args: {} });
      seen.posted++;
    } catch (e) {}
  }
  // The top frame's relay takes a port handed over by the top frame itself only.
  try {
    var ch = new MessageChannel();
    window.top.postMessage("tovrin-bridge-port", "*", [ch.port2]);
    ch.port1.postMessage(JSON.stringify({ secret: "", id: 6, cmd: "take_deep_links", args: {} }));
    seen.handover = "sent";
  } catch (e) {
    seen.handover = String(e);
  }
  parent.postMessage({ attack: seen }, "*");
})();
