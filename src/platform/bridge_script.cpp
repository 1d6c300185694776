/*
 * Builds the two JavaScript texts that carry commands from the page to the shell, by filling marks
 * in fixed templates. The page's script numbers each call, keeps its promise in a map under that
 * id and sends the JSON text through a message port; the relay's script owns the other end and
 * passes suitable texts to the native handler. Answers return through the deliver function, which
 * finds the promise by id and removes it before settling it, so a repeated answer is ignored. The
 * port is handed over once, with no retry, so the relay must be listening when that message is
 * dispatched.
 */
#include "platform/bridge_script.hpp"

#include "core/json.hpp"
#include "platform/gate.hpp"

namespace tovrin::platform {

namespace {

// "@SECRET@" is replaced by the launch's secret (URL-safe Base64, so it needs no escaping),
// "@DEPTH@" by the deepest nesting the backend reads and "@HANDOVER@" by the relay's mark.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.__tovrinBridge) return;
  var apply = Reflect.apply;
  var pipe = new MessageChannel();
  var port = pipe.port1;
  var send = MessagePort.prototype.postMessage;
  // No page script has run yet: the functions taken here are the real ones.
  apply(window.postMessage, window, ["@HANDOVER@", "*", [pipe.port2]]);
  var stringify = JSON.stringify;
  var secret = "@SECRET@";
  var pending = new Map();
  var listeners = new Map();
  var channels = new Map();
  var nextId = 1;
  var nextChannel = 1;

  var maxDepth = @DEPTH@;
  var tooDeep = "malformed frame: JSON nested deeper than " + maxDepth + " levels";

  // Whether the JSON text opens more arrays and objects at once than the backend reads: such a
  // call is answered here, since the backend cannot read it far enough to answer it.
  function nestsTooDeep(text) {
    var depth = 0, inString = false, escaped = false;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (inString) {
        if (escaped) escaped = false;
        else if (c === 92) escaped = true;
        else if (c === 34) inString = false;
      } else if (c === 34) {
        inString = true;
      } else if (c === 91 || c === 123) {
        if (++depth > maxDepth) return true;
      } else if ((c === 93 || c === 125) && depth > 0) {
        depth--;
      }
    }
    return false;
  }

  function post(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = stringify({ secret: secret, id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      if (nestsTooDeep(text)) {
        reject(tooDeep);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        apply(send, port, [text]);
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message || e));
      }
    });
  }

  function deliver(frames) {
    for (var i = 0; i < frames.length; i++) {
      var f = frames[i];
      try {
        if ("id" in f) {
          var p = pending.get(f.id);
          if (!p) continue;
          pending.delete(f.id);
          if (f.ok) p.resolve(f.result); else p.reject(f.error);
        } else if ("event" in f) {
          var set = listeners.get(f.event);
          if (set) Array.from(set).forEach(function (h) { h(f.payload); });
        } else if ("channel" in f) {
          var onLine = channels.get(f.channel);
          if (onLine) onLine(f.line);
        }
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  }

  function listen(event, handler) {
    var name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    var entry = function (e) { handler(e); };
    listeners.get(name).add(entry);
    return Promise.resolve(function () {
      var set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  function channel(onLine) {
    var id = nextChannel++;
    channels.set(id, onLine);
    return id;
  }

  function closeChannel(id) {
    channels.delete(id);
  }

  var bridge = Object.freeze({
    invoke: post,
    listen: listen,
    channel: channel,
    closeChannel: closeChannel,
    window: Object.freeze({
      label: "main",
      isFullscreen: function () { return post("window|is_fullscreen", {}); },
      isFocused: function () { return Promise.resolve(document.hasFocus()); },
      onResized: function (fn) {
        var h = function () { fn({ width: window.innerWidth, height: window.innerHeight }); };
        window.addEventListener("resize", h);
        return Promise.resolve(function () { window.removeEventListener("resize", h); });
      }
    }),
    notification: Object.freeze({
      isPermissionGranted: function () { return post("notification|is_permission_granted", {}); },
      requestPermission: function () { return post("notification|request_permission", {}); },
      sendNotification: function (opts) {
        var o = typeof opts === "string" ? { title: opts } : (opts || {});
        return post("notification|notify", { title: String(o.title || ""), body: String(o.body || "") });
      }
    })
  });

  Object.defineProperty(window, "__tovrinBridge", { value: bridge, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__tovrinDeliver", { value: deliver, enumerable: false, writable: false, configurable: false });
})();
)JS";

// Runs in kBridgeWorld. "@HANDOVER@" marks the bridge script's port; "@LIMIT@" is
// kMaxFrameBytes (a text's length in UTF-16 units never exceeds its length in UTF-8 bytes).
constexpr std::string_view kRelay = R"JS((function () {
  "use strict";
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  if (!handler) return;
  var limit = @LIMIT@;
  // The port is held here: a port that no script of this world references can be collected,
  // its listener with it, and the page's calls would then vanish unanswered.
  var port = null;
  window.addEventListener("message", function (e) {
    if (port || e.source !== window || e.data !== "@HANDOVER@" || !e.ports || e.ports.length !== 1) return;
    port = e.ports[0];
    e.stopImmediatePropagation();
    port.onmessage = function (m) {
      if (typeof m.data === "string" && m.data.length <= limit) handler.postMessage(m.data);
    };
  }, true);
})();
)JS";

// Both scripts are filled with this one value: the bridge posts it along with the port and the
// relay compares it with e.data. If the two texts differed, the relay would ignore the port and
// calls would stay pending.
constexpr std::string_view kHandover = "tovrin-bridge-port";

// Replaces every occurrence of the mark in place. The mark must not be empty, because an empty one
// matches at every position and the loop would not end.
void fill(std::string& s, std::string_view mark, std::string_view value) {
    // The search resumes behind the inserted value, so a value is not scanned again for the same
    // mark. If a 7-character mark is found at 10 and replaced by a 2-character value, the next
    // search starts at 12.
    for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark, at + value.size()))
        s.replace(at, mark.size(), value);
}

}  // namespace

// The relay's text does not contain the secret; it forwards messages unread, and the secret
// travels inside the JSON that the page's script made.
std::string bridge_relay_script() {
    std::string s(kRelay);
    // The name lands directly after a dot in the script, so kBridgeHandler has to be a valid
    // JavaScript identifier; a hyphen, for instance, would be parsed as a minus sign.
    fill(s, "@HANDLER@", kBridgeHandler);
    // Written as a bare decimal number and compared with a string length. A euro sign counts 1
    // there but 3 bytes in UTF-8, so a text that fits the byte limit is never dropped by this
    // test.
    fill(s, "@LIMIT@", std::to_string(kMaxFrameBytes));
    fill(s, "@HANDOVER@", kHandover);
    return s;
}

// The result embeds the secret in clear, so it has to be handled with the same care as the secret
// itself and kept out of logs.
std::string bridge_script(std::string_view secret) {
    std::string s(kScript);
    // Filled first, so the later fills also scan the inserted secret. That is harmless because
    // URL-safe Base64 has no "@" and cannot form a mark.
    fill(s, "@SECRET@", secret);
    // The script counts the whole frame, not just the arguments: the outer object is level 1 and
    // an args object is level 2, which leaves the limit minus two levels for what is nested inside
    // args. Reaching the limit exactly is still accepted.
    fill(s, "@DEPTH@", std::to_string(kMaxJsonDepth));
    fill(s, "@HANDOVER@", kHandover);
    return s;
}

}  // namespace tovrin::platform
