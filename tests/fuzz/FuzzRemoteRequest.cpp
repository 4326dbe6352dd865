/*
 * Fuzz input is fed through the remote HTTP request-head reader and parser, and the process aborts
 * when a result breaks a rule. FuzzSource plays a peer that delivers the input in pieces. Each
 * byte at the read position sets both a delay and a chunk size, and time is simulated on a clock,
 * not waited for. The head that is read is checked for its size limit and its blank-line ending.
 * Then the raw input and that head both go through parseRequestHead, and each parsed request is
 * checked for its method, its path and its query keys.
 */
#include "remote/RemoteHttp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}

/** A peer that sends the fuzz input in pieces whose sizes and delays come from the input itself. */
class FuzzSource : public gvr::ByteSource
{
public:
    FuzzSource(const uint8_t* d, size_t n) : data(d), size(n) {}

    bool stopRequested() const override { return false; }
    bool connected() const override { return true; }
    int waitReadable(int ms) override
    {
        if (pos >= size)
            return -1;
        // Worked example: with ms 10, a byte of 16 (a multiple of 8) gives a delay of 32. The
        // clock moves by 10, and 0 reports a timeout. A byte of 3 gives no delay, and 1 reports
        // data ready. The position does not move here, so the same byte decides each wait until
        // read consumes it.
        const uint32_t delay = data[pos] % 8 == 0 ? (uint32_t) data[pos] * 2 : 0;
        clock += std::min<uint32_t>(delay, (uint32_t) ms);
        return delay > (uint32_t) ms ? 0 : 1;
    }
    int read(char* dest, int max) override
    {
        // The chunk size is at least 1 and never passes the rest of the input. For example, a byte
        // of 16 allows up to 1 + 16 × 5 = 81 bytes.
        const int n = std::min<int>({max, (int) (size - pos), 1 + data[pos] * 5});
        std::memcpy(dest, data + pos, (size_t) n);
        pos += (size_t) n;
        return n;
    }
    uint32_t millis() const override { return clock; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t clock = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSource source(data, size);
    const auto head = gvr::readRequestHead(source, 0);
    if (head)
    {
        require(head->size() <= gvr::kMaxHeadBytes);
        require(head->size() >= 4 && head->compare(head->size() - 4, 4, "\r\n\r\n") == 0);
    }

    // The parser sees the raw input too, with or without a complete head.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& candidate : {text, head.value_or(std::string())})
    {
        const auto request = gvr::parseRequestHead(candidate);
        if (!request)
            continue;
        require(!request->method.empty() && request->method.find(' ') == std::string::npos);
        require(!request->path.empty() && request->path.front() == '/');
        require(request->path.find('?') == std::string::npos);
        for (const auto& [name, value] : request->query)
        {
            // Decoding may only shorten a query name, never lengthen it. keysEqual must treat a
            // value as equal to itself and unequal to the same value with a character added.
            require(gvr::detail::urlDecode(name).size() <= name.size());
            require(gvr::keysEqual(value, value));
            require(!gvr::keysEqual(value, value + "x"));
        }
        gvr::intParameter(*request, "id");
        gvr::httpResponse(404, "text/plain", request->path);
    }
    return 0;
}
