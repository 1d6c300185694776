// The script the window injects at document start into the interface's top frame only. It
// defines the global bridge object `window.__tovrinBridge` whose presence tells the page it runs
// in the application:
//
//   invoke(cmd, args)        -> Promise of the result; rejects with the error text
//   listen(event, handler)   -> Promise of the function that removes the handler; the handler
//                               gets each event's payload
//   channel(onLine)          -> a channel id; pass {"__channel": id} among the arguments, and
//                               onLine(text) gets every line sent through it
//   closeChannel(id)         -> stops delivering that channel's lines
//   window.label             -> "main"
//   window.isFullscreen()    -> Promise<boolean>
//   window.isFocused()       -> Promise<boolean>
//   window.onResized(fn)     -> Promise of the function that removes fn
//   notification.isPermissionGranted() -> Promise<boolean>
//   notification.requestPermission()   -> Promise<"granted">
//   notification.sendNotification({title, body} | title)
//
// The script message handler is not in the page's world: it is registered in the isolated
// script world `kBridgeWorld`, where a second script (bridge_relay_script), injected into the
// interface's top frame only, holds it. No page script, and no node frame, sees
// window.webkit.messageHandlers.tovrin. At document start the bridge script hands the relay one
// end of a MessageChannel (posted to its own window, so only the top frame's own scripts can
// do it, and the relay takes the first port only); calls then travel over that port. The relay
// drops anything that is not text or is larger than kMaxFrameBytes before it reaches the
// shell, and every message still carries the launch's secret, held only in the bridge script's
// closure, which the shell checks. Answers, events and channel lines come back through
// `window.__tovrinDeliver(frames)` in the frame format of the development host.
#pragma once

#include <string>
#include <string_view>

namespace tovrin::platform {

// The isolated script world the bridge's message handler lives in.
inline constexpr const char* kBridgeWorld = "tovrin-bridge";
// The name of the script message handler, in kBridgeWorld.
inline constexpr const char* kBridgeHandler = "tovrin";

// The page's script, with the secret written into it.
std::string bridge_script(std::string_view secret);
// The relay's script, for kBridgeWorld.
std::string bridge_relay_script();

}  // namespace tovrin::platform
