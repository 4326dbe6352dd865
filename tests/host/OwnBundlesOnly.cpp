#include "OwnBundlesOnly.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gvtest
{

namespace
{
/** Where JUCE's LV2 host looks besides ~/.lv2 (the lib64 pair on systems that have it), and where VST3
    hosts look besides ~/.vst3. */
constexpr const char* kLv2Folders[] = {"/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2",
                                       "/usr/local/lib64/lv2"};
constexpr const char* kVst3Folders[] = {"/usr/lib/vst3", "/usr/local/lib/vst3"};

std::string failed(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close(fd);
    return ok;
}

/** A mount namespace of this process's own: as root directly, otherwise inside a user namespace that
    maps the user to itself (the process keeps its files and its X display). */
std::string enterOwnMountNamespace()
{
    if (::geteuid() == 0)
        return ::unshare(CLONE_NEWNS) == 0 ? std::string() : failed("unshare(CLONE_NEWNS)");

    const auto uid = std::to_string(::geteuid());
    const auto gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !writeFile("/proc/self/gid_map", gid + " " + gid + " 1"))
        return failed("mapping the user into its namespace");
    return {};
}

bool isFolder(const char* path)
{
    struct stat s;
    return ::stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

std::string hideFolder(const char* folder)
{
    if (!isFolder(folder) ||
        ::mount("grivo-tests", folder, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") == 0)
        return {};
    return failed(folder);
}

std::string hideSystemFolders()
{
    if (auto why = enterOwnMountNamespace(); !why.empty())
        return why;
    // Private first: an empty folder mounted here must never show in the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the mounts private");
    for (const auto* folder : kLv2Folders)
        if (auto why = hideFolder(folder); !why.empty())
            return why;
    for (const auto* folder : kVst3Folders)
        if (auto why = hideFolder(folder); !why.empty())
            return why;
    return {};
}

/** Made during static initialisation, before main() and every thread: a process with threads cannot
    enter a user namespace, and threads started earlier would keep the machine's view. */
const std::string whyNotHidden = hideSystemFolders();
} // namespace

juce::String whySystemFoldersShow()
{
    return juce::String(whyNotHidden);
}

juce::StringArray installedLv2Copies(const juce::String& uri)
{
    juce::StringArray copies;
    for (const auto* folder : kLv2Folders)
        for (const auto& bundle : juce::File(folder).findChildFiles(juce::File::findDirectories, false, "*",
                                                                    juce::File::FollowSymlinks::no))
            if (bundle.getChildFile("manifest.ttl").loadFileAsString().contains("<" + uri + ">"))
                copies.add(bundle.getFullPathName());
    return copies;
}

} // namespace gvtest
