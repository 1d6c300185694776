// The development host: the application without a window, reached over HTTP and WebSocket on
// the loopback interface. It serves the embedded interface files, node files under
// /tovrin/<capability>/<project>/<node>/<file> through the node file server, and the command
// bridge as WebSocket text frames in the protocol of `serve --stdio` (a binary frame is
// answered with an error frame).
//
// It can run shells, so nothing but the person's own page may drive it: it listens on
// 127.0.0.1 only; answers only requests addressed to that host by name (127.0.0.1 or
// localhost with its port, which defeats DNS rebinding); refuses any Origin but its own;
// and takes WebSocket connections only from its own origin carrying the random token made at
// start (?token=...). Everything else gets 403. Node files are served to pages without the
// token too (sandboxed node pages ask with the opaque origin), so their addresses carry a
// per-launch capability derived from the token (node_capability); without it a node file is
// not found.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>

#include "app/lib.hpp"
#include "core/result.hpp"
#include "platform/gate.hpp"
#include "platform/served.hpp"

namespace tovrin::platform {

struct DevHostOptions {
    int port = 5174;  // 0 picks a free port
    FileLookup interface_file;
    Gate::Allows allows;
};

class DevHost {
public:
    // Incoming WebSocket messages up to this size are taken (libsoup's default of 128 KiB
    // would drop the connection on a larger node file or picture).
    static constexpr std::uint64_t kMaxIncomingMessage = kMaxFrameBytes;

    DevHost(app::Application& application, DevHostOptions options);
    ~DevHost();
    DevHost(const DevHost&) = delete;
    DevHost& operator=(const DevHost&) = delete;

    // Listens on 127.0.0.1, serving on the calling thread's default main context.
    Status start();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // The first segment under /tovrin/ of every node file address.
    const std::string& node_capability() const { return node_capability_; }
    // The address to open: http://127.0.0.1:<port>/?token=<token>
    std::string url() const;

    struct Connection;

private:
    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
    static void on_websocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn,
                             gpointer self);
    bool host_allowed(SoupServerMessage* msg) const;
    bool origin_allowed(std::string_view origin) const;
    std::vector<std::string> origins() const;

    app::Application& application_;
    DevHostOptions options_;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::string token_;
    std::string node_capability_;
    std::map<SoupWebsocketConnection*, std::shared_ptr<Connection>> connections_;
};

}  // namespace tovrin::platform
