/*
 * Turns the system's interface list into addresses a phone can reach. interfaceAddresses collects
 * every IPv4 and IPv6 text. usableAddresses keeps each private IPv4 text once and orders the texts
 * by rank. listeningAddress prefers the stored choice while the system still lists it. dottedParts
 * is the strict parser behind isPrivateAddress.
 */
#include "LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace gvr
{

namespace
{
/** The four parts of a dotted IPv4 text, or false when it is not one. */
bool dottedParts(const std::string& text, int (&parts)[4])
{
    size_t pos = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (k > 0)
        {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        const size_t start = pos;
        int value = 0;
        // A part reads at most three digits, so "1234.0.0.1" fails at the dot check after "123"
        // instead of growing the value; leading zeros such as "010" are accepted.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
            value = value * 10 + (text[pos++] - '0');
        if (pos == start || value > 255)
            return false;
        parts[k] = value;
    }
    return pos == text.size();
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Lower ranks sort first. The 192.168.56 prefix must be tested before the wider 192.168 one, or
// that network would rank 0 instead of 3. Texts that pass the filter but are neither 192.168 nor
// 10 (the 172.16-31 range) get rank 2.
int rank(const std::string& address)
{
    if (startsWith(address, "192.168.56."))
        return 3;
    if (startsWith(address, "192.168."))
        return 0;
    return startsWith(address, "10.") ? 1 : 2;
}
} // namespace

bool isPrivateAddress(const std::string& text)
{
    int p[4];
    return dottedParts(text, p) &&
           (p[0] == 10 || (p[0] == 172 && p[1] >= 16 && p[1] <= 31) || (p[0] == 192 && p[1] == 168));
}

std::vector<std::string> usableAddresses(const std::vector<std::string>& listed)
{
    std::vector<std::string> kept;
    // Duplicates keep their first occurrence, so the system's order decides which copy stays.
    for (const auto& text : listed)
        if (text != "127.0.0.1" && isPrivateAddress(text) &&
            std::find(kept.begin(), kept.end(), text) == kept.end())
            kept.push_back(text);

    // stable_sort keeps the system's order among addresses of equal rank.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return kept;
}

std::string listeningAddress(const std::string& stored, const std::vector<std::string>& listed)
{
    // The stored choice is matched against the full listed texts, not the filtered ones, so any
    // listed address the user stored is kept.
    if (!stored.empty() && std::find(listed.begin(), listed.end(), stored) != listed.end())
        return stored;
    const auto usable = usableAddresses(listed);
    return usable.empty() ? std::string() : usable.front();
}

std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;

    for (const auto* a = list; a != nullptr; a = a->ifa_next)
    {
        if (a->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const auto family = a->ifa_addr->sa_family;
        const void* raw = nullptr;
        // Entries of any other family leave raw null and are skipped below.
        if (family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
        // INET6_ADDRSTRLEN is large enough for both IPv4 and IPv6 texts.
        if (raw == nullptr || ::inet_ntop(family, raw, text, sizeof(text)) == nullptr)
            continue;
        if (std::find(found.begin(), found.end(), text) == found.end())
            found.emplace_back(text);
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace gvr
