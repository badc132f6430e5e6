// Entropy source of the host backend: the operating system's generator.
#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "hlx_entropy.h"

extern "C" int hlx_entropy_get(void *buf, u32 n)
{
    auto *p = static_cast<unsigned char *>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t got = getrandom(p + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += size_t(got);
    }
    return 0;
}
