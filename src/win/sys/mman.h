// The memory hints of the Linux build, which Windows has no counterpart of:
// they are refused, and the memory works as it is.
#ifndef WIN_SYS_MMAN_H
#define WIN_SYS_MMAN_H
#include <cerrno>
#include <cstddef>
#define MADV_HUGEPAGE 14
#define MADV_POPULATE_WRITE 23
inline int madvise(void *, size_t, int)
{
    errno = EINVAL;
    return -1;
}
#endif
