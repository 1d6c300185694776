/*
 * Makes random text secrets from the kernel's generator, derives a shorter token from a
 * longer-lived one by hashing, and compares two secrets without stopping at the first difference.
 */
#include "platform/secret.hpp"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace tovrin::platform {

std::string random_secret(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called
    // until the buffer is full.
    while (got < bytes) {
        ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without the kernel's generator there is no secret worth having.
            throw std::runtime_error("no random bytes: " + errno_text(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return base64url_encode(raw);
}

std::string node_capability(std::string_view token) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(token.data()),
                                             token.size());
    // Keeps the first 32 of the 64 hex digits, which is 128 bits of the digest.
    std::string cap(hex, 32);
    g_free(hex);
    return cap;
}

bool same_secret(std::string_view a, std::string_view b) {
    // Differences are gathered over the whole shorter length, so the time taken does not tell
    // where the first mismatch is; unequal lengths already count as one.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace tovrin::platform
