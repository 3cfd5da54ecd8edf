/*
 * Works out the tightest CPU quota that binds the process. The mounts are first paired with the
 * process's own cgroup paths; then the quota is read in that cgroup's folder and in each parent up
 * to the mount point, and the smallest is kept. Zero stands for no quota throughout, and a file
 * that cannot be read or parsed gives zero too, so callers get no separate error. Files are
 * reached through the ReadText callback, which the overload without arguments fills with a plain
 * file reader.
 */
#include "cpu_quota.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

struct Hierarchy {
    bool v2 = false;
    std::string mount_point;  // where its root is mounted
    std::string mount_root;   // the cgroup mounted there
    std::string path;         // this process's cgroup in it
};

// Two separators in a row give an empty part, but a separator at the very end adds none, so a
// final newline makes no extra line.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Compares whole names, so "cpu,cpuacct" has "cpu" while "cpuset" does not.
bool has_option(const std::string& options, const std::string& name) {
    for (const std::string& option : split(options, ',')) {
        if (option == name) return true;
    }
    return false;
}

// Cuts the text at the first space or newline, so the line end of a cgroup file does no harm. A
// word such as "max" fails here, which is how an unlimited v2 quota ends up as 0.
bool number(const std::string& text, long long& value) {
    const std::string trimmed = text.substr(0, text.find_first_of(" \n"));
    if (trimmed.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(trimmed.c_str(), &end, 10);
    return *end == '\0';
}

// The cgroups holding the cpu controller: the v2 one ("0::/path") and a v1 one listing
// "cpu", with where /proc/self/mountinfo says each is mounted.
std::vector<Hierarchy> cpu_hierarchies(const ReadText& read) {
    std::string cgroups, mounts;
    if (!read("/proc/self/cgroup", cgroups) || !read("/proc/self/mountinfo", mounts)) return {};
    std::vector<Hierarchy> found;
    for (const std::string& line : split(mounts, '\n')) {
        // id parent major:minor root mount-point options [optional...] - type source options
        const std::vector<std::string> fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // Below, fields[4] and dash[3] are read, so a line too short for either is skipped.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string& type = dash[1];
        Hierarchy h;
        h.mount_root = fields[3];
        h.mount_point = fields[4];
        if (type == "cgroup2") {
            h.v2 = true;
        } else if (type != "cgroup" || !has_option(dash[3], "cpu")) {
            continue;
        }
        for (const std::string& entry : split(cgroups, '\n')) {
            // hierarchy-id:controllers:path
            const std::size_t first = entry.find(':');
            const std::size_t second = entry.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos) continue;
            const std::string controllers = entry.substr(first + 1, second - first - 1);
            // The v2 entry has the id 0 and no controllers, as in "0::/app"; a v1 entry is known
            // by its controller list, as in "4:cpu,cpuacct:/app".
            if (h.v2 ? (entry.compare(0, first, "0") == 0 && controllers.empty())
                     : has_option(controllers, "cpu")) {
                h.path = entry.substr(second + 1);
                found.push_back(h);
                break;
            }
        }
    }
    return found;
}

// The quota set in one cgroup folder, in whole processors; 0 for none.
unsigned folder_limit(const ReadText& read, const Hierarchy& h, const std::string& folder) {
    std::string text;
    long long quota = 0, period = 0;
    if (h.v2) {
        if (!read(folder + "/cpu.max", text)) return 0;
        const std::vector<std::string> parts = split(text, ' ');
        // "150000 100000" passes and gives 2 processors; "max 100000" gives 0.
        if (parts.size() < 2 || !number(parts[0], quota) || !number(parts[1], period)) return 0;
        return quota_cores(quota, period);
    }
    std::string period_text;
    // In v1 the quota and the period are separate files and both are needed. A quota of -1,
    // meaning unlimited, parses well and becomes 0 in quota_cores.
    if (!read(folder + "/cpu.cfs_quota_us", text) ||
        !read(folder + "/cpu.cfs_period_us", period_text) || !number(text, quota) ||
        !number(period_text, period)) {
        return 0;
    }
    return quota_cores(quota, period);
}

}  // namespace

unsigned quota_cores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    // Rounds up: 150000 per 100000 gives 249999 / 100000 = 2. The upper bound below keeps the
    // result within unsigned.
    const long long cores = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<long long>(std::max<long long>(cores, 1), 1u << 20));
}

unsigned cgroup_cpu_limit(const ReadText& read) {
    unsigned limit = 0;
    for (const Hierarchy& h : cpu_hierarchies(read)) {
        // The process's cgroup as a folder under the mount point, then each parent up to it.
        std::string relative = h.path;
        // The path counts from the hierarchy's root, but the mount may show only a subtree. With
        // "/docker/x" mounted and the path "/docker/x/app", "/app" is left to append to the mount
        // point.
        if (h.mount_root != "/" && relative.compare(0, h.mount_root.size(), h.mount_root) == 0) {
            relative.erase(0, h.mount_root.size());
        } else if (h.mount_root != "/") {
            relative.clear();  // outside what is mounted here
        }
        // For "/a/b" this reads the folders "/a/b", "/a" and then the mount point itself, where
        // the empty path ends the loop. Parents count because a quota set on them binds their
        // children as well.
        for (;;) {
            while (!relative.empty() && relative.back() == '/') relative.pop_back();
            const unsigned here = folder_limit(read, h, h.mount_point + relative);
            // Zero must not win the comparison, since it means no quota and not the smallest one.
            if (here != 0 && (limit == 0 || here < limit)) limit = here;
            if (relative.empty()) break;
            relative.erase(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/'));
        }
    }
    return limit;
}

unsigned cgroup_cpu_limit() {
    return cgroup_cpu_limit([](const std::string& path, std::string& text) {
        std::ifstream in(path);
        if (!in) return false;
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        return true;
    });
}
