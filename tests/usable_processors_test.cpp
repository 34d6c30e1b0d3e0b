// The processor count that the tools size their threads from follows the affinity mask, as
// taskset or a container's cpuset narrow it, not the machine's count.
#include "processors/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<int> allowed_processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    EXPECT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &mask)) {
            processors.push_back(processor);
        }
    }
    return processors;
}

// The calling thread's mask narrowed to some of its processors, and given back at the end.
class NarrowedMask {
  public:
    explicit NarrowedMask(const std::vector<int>& processors) {
        sched_getaffinity(0, sizeof original_, &original_);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (const int processor : processors) {
            CPU_SET(processor, &narrowed);
        }
        narrowed_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~NarrowedMask() { sched_setaffinity(0, sizeof original_, &original_); }
    bool narrowed() const { return narrowed_; }

  private:
    cpu_set_t original_;
    bool narrowed_ = false;
};

}  // namespace

TEST(UsableProcessors, CountsTheAffinityMask) {
    const std::vector<int> allowed = allowed_processors();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usable_processor_count(), static_cast<int>(allowed.size()));

    // Processors chosen apart, so that a count of the first N of the machine would differ.
    const std::vector<std::vector<int>> masks = {
        {allowed.front()},
        {allowed.back()},
        {allowed.front(), allowed.back()},
        {allowed.begin(), allowed.begin() + (allowed.size() + 1) / 2},
    };
    for (const std::vector<int>& mask : masks) {
        const NarrowedMask narrowed(mask);
        ASSERT_TRUE(narrowed.narrowed());
        std::vector<int> distinct = mask;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(usable_processor_count(), static_cast<int>(distinct.size()))
            << "with " << distinct.size() << " processor(s) in the mask";
    }
    EXPECT_EQ(usable_processor_count(), static_cast<int>(allowed.size()));
}
