// The processors a cgroup CPU quota leaves this process (Linux): a container or a service
// limited to one CPU runs one thread's worth of work at a time, whatever its affinity mask.
#pragma once

#include <functional>
#include <string>

// The whole processors a quota of `quota` microseconds per `period` allows, rounded up, at
// least 1; 0 when there is no quota.
unsigned quota_cores(long long quota, long long period);

// Reads a text file whole; false when it cannot.
using ReadText = std::function<bool(const std::string& path, std::string& text)>;

// The tightest CPU quota of this process's cgroup and its parents, in whole processors: from
// cpu.max (cgroup v2) or cpu.cfs_quota_us and cpu.cfs_period_us (cgroup v1), found through
// /proc/self/cgroup and /proc/self/mountinfo as `read` gives them. 0 when there is none.
unsigned cgroup_cpu_limit(const ReadText& read);

// The same with the system's files.
unsigned cgroup_cpu_limit();
