#include "platform/os/Memory.h"

#include "MemoryText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::string_view Trimmed(std::string_view Text) {
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\n'; };
    while (!Text.empty() && Blank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && Blank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// The whole of Text as a number, or nothing.
std::optional<std::uint64_t> Number(std::string_view Text) {
    Text = Trimmed(Text);
    std::uint64_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// Each line of Text in turn, to Each, until it returns true.
template <typename TEach> void ForEachLine(std::string_view Text, TEach Each) {
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        if (Each(Text.substr(0, End)) || End == std::string_view::npos)
            return;
        Text.remove_prefix(End + 1);
    }
}

// The value of the line "Key Value" of a flat keyed file (memory.stat): 0 where there is none.
std::uint64_t Keyed(std::string_view Text, std::string_view Key) {
    std::uint64_t Found = 0;
    ForEachLine(Text, [&](std::string_view Line) {
        if (Line.size() <= Key.size() || Line.substr(0, Key.size()) != Key ||
            Line[Key.size()] != ' ')
            return false;
        Found = Number(Line.substr(Key.size() + 1)).value_or(0);
        return true;
    });
    return Found;
}

// The whole of a small file. Plain reads, for a stream would wake the C++ locale's machinery
// and make the program carry half a megabyte more of the library for the rest of its run.
std::optional<std::string> ReadText(const std::string& Path) {
    const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (File < 0)
        return std::nullopt;
    std::string Text;
    char Chunk[4096];
    ssize_t Got;
    while ((Got = read(File, Chunk, sizeof Chunk)) != 0) {
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0) {
            close(File);
            return std::nullopt;
        }
        Text.append(Chunk, static_cast<std::size_t>(Got));
    }
    close(File);
    return Text;
}

} // namespace

std::optional<std::uint64_t> AvailableInMeminfo(std::string_view Meminfo) {
    std::optional<std::uint64_t> Bytes;
    ForEachLine(Meminfo, [&](std::string_view Line) {
        constexpr std::string_view Key = "MemAvailable:";
        if (Line.substr(0, Key.size()) != Key)
            return false;
        std::string_view Value = Trimmed(Line.substr(Key.size()));
        // The kernel writes it in kB, meaning KiB.
        if (Value.size() < 3 || Value.substr(Value.size() - 3) != " kB")
            return true;
        Value.remove_suffix(3);
        const std::optional<std::uint64_t> KiB = Number(Value);
        if (KiB && *KiB <= UINT64_MAX / 1024)
            Bytes = *KiB * 1024;
        return true;
    });
    return Bytes;
}

std::vector<std::string> CgroupAndParents(std::string_view ProcSelfCgroup,
                                          std::string_view Controller) {
    std::vector<std::string> Paths;
    ForEachLine(ProcSelfCgroup, [&](std::string_view Line) {
        // Each line is "hierarchy:controllers:path", the controllers separated by commas; the
        // unified hierarchy's line has hierarchy 0 and no controllers.
        const std::size_t First = Line.find(':');
        const std::size_t Second =
            First == std::string_view::npos ? First : Line.find(':', First + 1);
        if (Second == std::string_view::npos)
            return false;
        const std::string_view Hierarchy = Line.substr(0, First);
        std::string_view Controllers = Line.substr(First + 1, Second - First - 1);
        if (Controller.empty()) {
            if (Hierarchy != "0" || !Controllers.empty())
                return false;
        } else {
            bool Holds = false;
            while (!Holds && !Controllers.empty()) {
                const std::size_t Comma = Controllers.find(',');
                Holds = Controllers.substr(0, Comma) == Controller;
                Controllers.remove_prefix(Comma == std::string_view::npos ? Controllers.size()
                                                                          : Comma + 1);
            }
            if (!Holds)
                return false;
        }
        std::string Path(Line.substr(Second + 1));
        if (Path.empty() || Path.front() != '/')
            return true;
        while (true) {
            Paths.push_back(Path);
            if (Path == "/")
                break;
            const std::size_t Slash = Path.find_last_of('/');
            Path.resize(std::max<std::size_t>(Slash, 1));
        }
        return true;
    });
    return Paths;
}

std::optional<std::uint64_t> CgroupRoom(std::string_view Max, std::string_view Current,
                                        std::string_view Stat) {
    const std::optional<std::uint64_t> Limit = Number(Max);
    const std::optional<std::uint64_t> Used = Number(Current);
    if (!Limit || !Used)
        return std::nullopt;
    // The kernel drops the file cache before it ends anything for want of memory.
    const auto Cache = [&](std::string_view Key) {
        return std::max(Keyed(Stat, Key), Keyed(Stat, "total_" + std::string(Key)));
    };
    const std::uint64_t Droppable = Cache("active_file") + Cache("inactive_file");
    const std::uint64_t Held = *Used > Droppable ? *Used - Droppable : 0;
    return *Limit > Held ? *Limit - Held : 0;
}

std::optional<std::uint64_t> MemoryLeft() {
    std::optional<std::uint64_t> Left;
    const auto Least = [&](std::optional<std::uint64_t> Room) {
        if (Room && (!Left || *Room < *Left))
            Left = Room;
    };
    if (const std::optional<std::string> Meminfo = ReadText("/proc/meminfo"))
        Least(AvailableInMeminfo(*Meminfo));
    // A limit anywhere above the process's own cgroup counts too: the least room is the one.
    // The root has no limit of its own; the root of a cgroup namespace, or of a container's
    // mount of its own cgroup, is another's child and has. A path not under the mount is
    // skipped.
    const std::optional<std::string> Own = ReadText("/proc/self/cgroup");
    if (!Own)
        return Left;
    struct THierarchy {
        const char* Mount;
        const char* Controller;
        const char *Limit, *Use;
    };
    for (const THierarchy& In : {THierarchy{"/sys/fs/cgroup", "", "memory.max", "memory.current"},
                                 THierarchy{"/sys/fs/cgroup/memory", "memory",
                                            "memory.limit_in_bytes", "memory.usage_in_bytes"}})
        for (const std::string& Path : CgroupAndParents(*Own, In.Controller)) {
            const std::string Directory = In.Mount + (Path == "/" ? "" : Path) + "/";
            const std::optional<std::string> Max = ReadText(Directory + In.Limit);
            if (!Max)
                continue;
            Least(CgroupRoom(*Max, ReadText(Directory + In.Use).value_or(""),
                             ReadText(Directory + "memory.stat").value_or("")));
        }
    return Left;
}

} // namespace platform
