#pragma once

#include <string>

namespace gvtool
{

/** Where the lines of a batch go. Each line is written whole, in one write, so that a run stopped at any
    moment leaves only whole lines behind. When standard error is a terminal, a progress line is kept
    below everything printed: taken away before each line and drawn again after it. Used by one thread. */
class BatchOutput
{
public:
    explicit BatchOutput(bool showProgress);

    /** Writes a line to standard output; a line that cannot be written is said once on standard error,
        and ok() turns false. */
    void out(const std::string& line);

    /** Writes a line to standard error. */
    void err(const std::string& line);

    /** Shows `text` as the progress line, in place of the one shown; nothing without a terminal. */
    void progress(const std::string& text);

    /** Takes the progress line away for good. */
    void endProgress();

    /** False once a line could not be written to standard output. */
    bool ok() const { return written; }

private:
    void hideProgress();
    void showProgress();

    const bool progressOn;
    std::string progressLine;
    bool written = true;
};

} // namespace gvtool
