/*
 * Checks how a processor limit is worked out from cgroup quotas, first as arithmetic on a quota
 * and a period, then from whole sets of files. The texts come from a map rather than from the
 * machine: files() wraps the map in a reader, which cgroup_cpu_limit() calls with the paths it
 * wants. In both tests 0 stands for no limit.
 */
#include "cpu_quota.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A file system of a few texts.
ReadText files(const std::map<std::string, std::string>& contents) {
    // The map is captured by value, so the reader outlives the caller's map. Paths must match to
    // the letter; a doubled slash would find nothing.
    return [contents](const std::string& path, std::string& text) {
        const auto found = contents.find(path);
        if (found == contents.end()) return false;
        text = found->second;
        return true;
    };
}

const std::string kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// Two hierarchies, so the cpu one must be picked by its controllers. Its line alone has an
// optional field (shared:9) before the dash, which shifts the later columns by one.
const std::string kV1Mount =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 32 0:31 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

TEST(CpuQuota, WholeProcessorsRoundedUp) {
    EXPECT_EQ(quota_cores(100000, 100000), 1u);
    EXPECT_EQ(quota_cores(50000, 100000), 1u);
    EXPECT_EQ(quota_cores(150000, 100000), 2u);
    EXPECT_EQ(quota_cores(400000, 100000), 4u);
    EXPECT_EQ(quota_cores(-1, 100000), 0u);  // cgroup v1 without a quota
    EXPECT_EQ(quota_cores(100000, 0), 0u);
}

// The smallest limit wins: 8 processors in /a/b and 2.5 in /a give 3. A level whose file is
// absent, says max or holds -1 leaves the other levels' limits in force. Where the mount's root is
// /docker/abc, that prefix comes off the cgroup's path, so the files lie right at the mount point.
TEST(CpuQuota, TheTightestQuotaOfTheCgroupAndItsParents) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        unsigned limit;
    } cases[] = {
        {"v2, own quota",
         {{"/proc/self/cgroup", "0::/user.slice/run.scope\n"},
          {"/proc/self/mountinfo", kV2Mount},
          {"/sys/fs/cgroup/user.slice/run.scope/cpu.max", "100000 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
         1},
        {"v2, a parent's tighter quota",
         {{"/proc/self/cgroup", "0::/a/b\n"},
          {"/proc/self/mountinfo", kV2Mount},
          {"/sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "250000 100000\n"}},
         3},
        {"v2, no quota anywhere",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/proc/self/mountinfo", kV2Mount},
          {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
         0},
        {"v2 in a container: the namespace root",
         {{"/proc/self/cgroup", "0::/\n"},
          {"/proc/self/mountinfo", kV2Mount},
          {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
         2},
        {"v1",
         {{"/proc/self/cgroup", "4:memory:/x\n2:cpu,cpuacct:/docker/abc\n0::/\n"},
          {"/proc/self/mountinfo", kV1Mount},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1 mounted from the container's own cgroup",
         {{"/proc/self/cgroup", "2:cpu,cpuacct:/docker/abc\n"},
          {"/proc/self/mountinfo",
           "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         3},
        {"no cgroup files", {}, 0},
        {"malformed texts",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/proc/self/mountinfo", kV2Mount + "garbage\n"},
          {"/sys/fs/cgroup/a/cpu.max", "lots\n"}},
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(cgroup_cpu_limit(files(c.files)), c.limit) << c.name;
}

}  // namespace
