/*
 * Writes one CSV row per publication to a sibling .tmp file, renaming it onto the target in
 * finish() only if every write succeeded. The first failure sets failed and stops further writes.
 * Destroying the object without a successful finish deletes the temporary file.
 */
#include "Timeline.h"

#include "Numbers.h"
#include "WarningSettings.h"

namespace gvtool
{

std::string TimelineFile::header()
{
    return "time,momentaryLufs,shortTermLufs,integratedLufs,truePeakDbtp,truePeakMaxDbtp,correlation,"
           "warnings";
}

std::string TimelineFile::row(const Publication& p)
{
    const auto& s = p.snapshot;
    std::string line = fixed(p.time, 3) + "," + fixed(s.momentary, 2) + "," + fixed(s.shortTerm, 2) + "," +
                       fixed(s.integrated, 2) + "," + fixed(p.recentTruePeakDb, 2) + "," +
                       fixed(s.maxTruePeakDb, 2) + "," + fixed(s.corr, 3) + ",";
    bool first = true;
    // Active warnings go into the last column by id, separated by spaces; with none active the
    // column stays empty.
    for (size_t w = 0; w < s.warns.size(); ++w)
        if (s.warns[w].active)
        {
            line += first ? "" : " ";
            line += gv::kWarnIds[w];
            first = false;
        }
    return line;
}

TimelineFile::TimelineFile(const juce::File& t)
    : target(t), temporary(t.getSiblingFile(t.getFileName() + ".tmp"))
{
    stream = std::make_unique<juce::FileOutputStream>(temporary);
    // Truncating drops any content already in an existing temporary file, which the stream would
    // otherwise write after.
    failed = !stream->openedOk() || !stream->setPosition(0) || !stream->truncate().wasOk();
    if (!failed)
        failed = !stream->writeText(header() + "\n", false, false, nullptr);
}

TimelineFile::~TimelineFile()
{
    stream.reset();
    if (temporary.existsAsFile())
        temporary.deleteFile();
}

void TimelineFile::add(const Publication& publication)
{
    if (!failed)
        failed = !stream->writeText(row(publication) + "\n", false, false, nullptr);
}

bool TimelineFile::finish()
{
    if (!failed)
    {
        stream->flush();
        failed = stream->getStatus().failed();
    }
    stream.reset();
    return !failed && temporary.moveFileTo(target);
}

} // namespace gvtool
