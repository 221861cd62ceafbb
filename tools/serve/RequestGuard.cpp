/*
 * Decides whether a request may go on, limits concurrent holders and makes the token that changes
 * must carry. Check tests the host for every request, and method, origin, site and token only for
 * changes; the first failing test sets the status. Slots is separate from Check, so a caller has
 * to take a slot itself.
 */
#include "RequestGuard.h"

#include <cstdio>

namespace ovserve {

RequestGuard::RequestGuard(std::string token, std::vector<std::string> hosts, std::string scheme)
    : m_token(std::move(token)), m_hosts(std::move(hosts)), m_scheme(std::move(scheme))
{
}

bool RequestGuard::OwnOrigin(const std::string& origin) const
{
    for (const std::string& host : m_hosts) {
        if (origin == m_scheme + "://" + host)
            return true;
    }
    return false;
}

bool RequestGuard::TokenMatches(const std::string& token) const
{
    // An empty own token matches nothing, so after a NewToken that failed, changes are refused
    // rather than open to requests without a token.
    if (m_token.empty() || token.size() != m_token.size())
        return false;
    // Gathers the differing bits of all characters instead of stopping at the first mismatch.
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(token[i] ^ m_token[i]);
    return difference == 0;
}

Verdict RequestGuard::Check(const RequestFacts& request) const
{
    bool ownHost = false;
    for (const std::string& host : m_hosts)
        ownHost = ownHost || request.host == host;
    if (!ownHost)
        return {421, "this server does not answer to the name \"" + request.host + "\""};
    if (!request.changes)
        return {};
    if (request.method != "POST")
        return {405, "a change is made with POST only"};
    // A browser names the page's origin on every POST; a program such as
    // curl sends none and is judged by its token alone.
    if (!request.origin.empty() && !OwnOrigin(request.origin))
        return {403, "changes from a page of another origin (" + request.origin + ") are refused"};
    if (request.fetchSite == "cross-site")
        return {403, "changes from a page of another site are refused"};
    if (!TokenMatches(request.token))
        return {403, request.token.empty() ? "a change needs the token that ovscan serve printed"
                                           : "the token is not the one ovscan serve printed"};
    return {};
}

Slots::Slots(int limit) : m_limit(limit) {}

bool Slots::TryTake()
{
    int held = m_held.load();
    while (held < m_limit) {
        // A failed exchange reloads held, so the limit is tested again with the current count.
        if (m_held.compare_exchange_weak(held, held + 1))
            return true;
    }
    return false;
}

// Call once for each successful TryTake; an extra call would admit a holder above the limit.
void Slots::Give()
{
    --m_held;
}

std::string NewToken()
{
    unsigned char bytes[16];
    std::FILE* source = std::fopen("/dev/urandom", "rb");
    if (source == nullptr)
        return std::string();
    const bool read = std::fread(bytes, 1, sizeof bytes, source) == sizeof bytes;
    std::fclose(source);
    if (!read)
        return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: 0xA7 gives "a7".
        token += kDigits[b >> 4];
        token += kDigits[b & 15];
    }
    return token;
}

bool IsLoopback(const std::string& address)
{
    return address == "localhost" || address == "::1" || address == "[::1]" || address.compare(0, 4, "127.") == 0;
}

}  // namespace ovserve
