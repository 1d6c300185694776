#include "platform/bridge_script.hpp"

namespace tovrin::platform {

namespace {

// "@SECRET@" is replaced by the launch's secret (hexadecimal, so it needs no escaping).
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovrin;
  if (!handler || window.__tovrinBridge) return;
  var postMessage = handler.postMessage;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var secret = "@SECRET@";
  var pending = new Map();
  var listeners = new Map();
  var channels = new Map();
  var nextId = 1;
  var nextChannel = 1;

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
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        apply(postMessage, handler, [text]);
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

}  // namespace

std::string bridge_script(std::string_view secret) {
    std::string s(kScript);
    static constexpr std::string_view kMark = "@SECRET@";
    s.replace(s.find(kMark), kMark.size(), secret);
    return s;
}

}  // namespace tovrin::platform
