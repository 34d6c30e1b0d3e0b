#include "processors/usable_processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int usable_processor_count() {
    // The kernel refuses a mask smaller than its own (EINVAL), and machines may have more than
    // the 1024 processors of a fixed cpu_set_t: the mask grows until it fits.
    for (int processors = 1024; processors <= (1 << 22); processors *= 2) {
        cpu_set_t* mask = CPU_ALLOC(processors);
        if (mask == nullptr) {
            break;
        }
        const std::size_t mask_size = CPU_ALLOC_SIZE(processors);
        const bool read = sched_getaffinity(0, mask_size, mask) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(mask_size, mask) : 0;
        CPU_FREE(mask);
        if (read) {
            return std::max(count, 1);
        }
        if (error != EINVAL) {
            break;
        }
    }
    return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}
