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
// Every message it posts carries the launch's secret, held only in this script's closure; the
// shell drops messages without it, so node frames (which see the message handler too) cannot
// call anything. Answers, events and channel lines come back through
// `window.__tovrinDeliver(frames)` in the frame format of the development host.
#pragma once

#include <string>
#include <string_view>

namespace tovrin::platform {

// The script with the secret written into it.
std::string bridge_script(std::string_view secret);

// The script posts to the script message handler named "tovrin".

}  // namespace tovrin::platform
