/*
 * Reads an HTTP request head from a ByteSource, parses its request line and query, and builds the
 * plain answers and server-sent events written back. parseRequestHead expects the complete head
 * that readRequestHead returns. The Request it gives is read with intParameter, its key is
 * compared with keysEqual, and the reply is made by httpResponse or sseEvent.
 */
#include "RemoteHttp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace gvr
{

namespace
{
// Value of one hexadecimal digit in either case, or -1 so urlDecode can tell a bad escape from a
// good one.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reason phrase for the status line; any code not listed, such as 500, gets "Error".
const char* reasonFor(int code)
{
    switch (code)
    {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}
} // namespace

namespace detail
{
std::string urlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Example: "a%2Bb+c" becomes "a+b c"; a "%" without two hex digits after it, as in "%zz" or a
    // trailing "%4", is copied as it stands.
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '+')
        {
            out += ' ';
        }
        else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
        {
            out += (char) (hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the first digit here; the loop's own increment then passes the second.
            i += 2;
        }
        else
        {
            out += c;
        }
    }
    return out;
}
} // namespace detail

std::optional<std::string> readRequestHead(ByteSource& source, uint32_t startMs)
{
    std::string buffer;
    char piece[kHeadPieceBytes];
    size_t end = std::string::npos;

    // Each pass checks the exits, waits up to 100 ms for data and appends one read, until the
    // blank line ending the head is found. The unsigned subtraction on millis stays correct when
    // the counter wraps.
    while (end == std::string::npos)
    {
        if (source.stopRequested() || buffer.size() > kMaxHeadBytes ||
            source.millis() - startMs > kHeadTimeoutMs || !source.connected())
            return std::nullopt;

        const int ready = source.waitReadable(kHeadWaitMs);
        if (ready < 0)
            return std::nullopt;
        // A quiet wait goes round again, so the stop, size and deadline checks run about every 100
        // ms.
        if (ready == 0)
            continue;

        const int got = source.read(piece, kHeadPieceBytes);
        if (got <= 0)
            return std::nullopt;

        // The blank line may straddle two pieces.
        const size_t from = buffer.size() >= 3 ? buffer.size() - 3 : 0;
        // The append is capped at the piece size in case the source reports more than it was asked
        // for.
        buffer.append(piece, (size_t) std::min(got, kHeadPieceBytes));
        end = buffer.find("\r\n\r\n", from);
    }

    // The buffer can hold up to one piece more than 4096 bytes when the blank line arrives, so the
    // head's own length is checked again here.
    if (end + 4 > kMaxHeadBytes)
        return std::nullopt;

    // Bytes read past the blank line, such as the start of a body, are dropped.
    buffer.resize(end + 4);
    return buffer;
}

std::optional<Request> parseRequestHead(std::string_view head)
{
    // With no CRLF at all, the whole text is taken as the request line.
    const auto lineEnd = head.find("\r\n");
    const auto line = head.substr(0, lineEnd);

    const auto first = line.find(' ');
    if (first == std::string_view::npos || first == 0)
        return std::nullopt;
    const auto second = line.find(' ', first + 1);
    // Example: "GET /live?k=AB&x HTTP/1.1" gives method GET, path /live and query k=AB, x="". A
    // line without two spaces, or without "HTTP/" after the second, is rejected.
    if (second == std::string_view::npos || line.substr(second + 1).substr(0, 5) != "HTTP/")
        return std::nullopt;

    const auto target = line.substr(first + 1, second - first - 1);
    if (target.empty() || target.front() != '/')
        return std::nullopt;

    Request request;
    request.method = std::string(line.substr(0, first));
    const auto mark = target.find('?');
    request.path = std::string(target.substr(0, mark));
    if (mark == std::string_view::npos)
        return request;

    auto rest = target.substr(mark + 1);
    while (!rest.empty())
    {
        const auto amp = rest.find('&');
        const auto piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Empty pieces from "&&" or a trailing "&" are skipped.
        if (piece.empty())
            continue;

        const auto eq = piece.find('=');
        auto name = detail::urlDecode(piece.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::string() : detail::urlDecode(piece.substr(eq + 1));
        // A repeated name keeps its last value. Names and values are decoded separately, so an
        // encoded "=" or "&" does not split them.
        request.query[std::move(name)] = std::move(value);
    }
    return request;
}

bool keysEqual(std::string_view given, std::string_view key)
{
    const size_t longer = std::max(given.size(), key.size());
    // A length mismatch is recorded up front, and every position up to the longer length is
    // compared, with missing bytes read as 0. The loop therefore does the same work wherever the
    // first difference lies.
    unsigned difference = given.size() == key.size() ? 0u : 1u;
    for (size_t i = 0; i < longer; ++i)
    {
        const auto a = i < given.size() ? (unsigned char) given[i] : 0u;
        const auto b = i < key.size() ? (unsigned char) key[i] : 0u;
        difference |= a ^ b;
    }
    return difference == 0;
}

int32_t intParameter(const Request& request, const std::string& name)
{
    const auto it = request.query.find(name);
    if (it == request.query.end())
        return 0;

    const char* text = it->second.c_str();
    char* end = nullptr;
    // Leading digits are enough: "12abc" gives 12, while "abc" or a value beyond the 32-bit range
    // gives 0.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return (int32_t) value;
}

std::string httpResponse(int code, std::string_view contentType, std::string_view body)
{
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + reasonFor(code) + "\r\nContent-Type: ";
    out += contentType;
    out += "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string sseEvent(std::string_view name, std::string_view data)
{
    std::string out = "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

} // namespace gvr
