/*
 * Sends a batch tool's result lines to standard output and its messages to standard error, with an
 * optional one-line progress display on standard error. Each out or err first wipes the progress
 * line, writes its own line, then redraws the stored progress text, so the display always sits
 * below the last line written; endProgress wipes it and forgets it.
 */
#include "BatchOutput.h"

#include <unistd.h>

#include <cerrno>

namespace gvtool
{

namespace
{
// Writes until every byte is out, retrying a write cut short by a signal; any other error, or a
// write of zero bytes, gives false.
bool writeAll(int fd, const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        const auto n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += (size_t) n;
    }
    return true;
}

/** Back to the start of the line, and the line cleared to its end. */
constexpr const char* kClearLine = "\r\033[K";
} // namespace

BatchOutput::BatchOutput(bool showProgress) : progressOn(showProgress) {}

void BatchOutput::out(const std::string& line)
{
    hideProgress();
    // Clearing written means a failing standard output is reported only once, not on every later
    // line.
    if (!writeAll(STDOUT_FILENO, line + "\n") && written)
    {
        written = false;
        writeAll(STDERR_FILENO, "grivo-analyze: standard output: cannot write\n");
    }
    showProgress();
}

void BatchOutput::err(const std::string& line)
{
    hideProgress();
    writeAll(STDERR_FILENO, line + "\n");
    showProgress();
}

void BatchOutput::progress(const std::string& text)
{
    if (!progressOn || text == progressLine)
        return;
    progressLine = text;
    writeAll(STDERR_FILENO, kClearLine + progressLine);
}

void BatchOutput::endProgress()
{
    hideProgress();
    progressLine.clear();
}

void BatchOutput::hideProgress()
{
    if (progressOn && !progressLine.empty())
        writeAll(STDERR_FILENO, kClearLine);
}

void BatchOutput::showProgress()
{
    if (progressOn && !progressLine.empty())
        writeAll(STDERR_FILENO, progressLine);
}

} // namespace gvtool
