/*
 * Modem lines for pseudo-terminals, preloaded into the Wine processes of the
 * Windows test suite. A pseudo-terminal has no modem lines, so the line ioctls
 * that Wine's serial driver relies on fail there: EscapeCommFunction fails,
 * and WaitCommEvent returns at once without ever reporting input. This
 * library answers those ioctls on pseudo-terminal slaves as a line with the
 * far side present would (DSR, CTS and CD up; DTR and RTS as last set), and
 * passes everything else, and every other device, to the system.
 *
 * A 32-bit glibc with 64-bit time sends the ioctl calls of programs built
 * that way (Debian's 32-bit Wine) to __ioctl_time64, so there both entries
 * are answered. Built for both widths, the library is preloaded through
 * ld.so's $LIB token, so that each Wine process loads its own width.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

enum {
    PTY_SLAVE_MAJOR_FIRST = 136, /* Unix98 pseudo-terminal slaves */
    PTY_SLAVE_MAJOR_LAST = 143,
    LINE_SLOTS = 32
};

static const int kFarSideLines = TIOCM_DSR | TIOCM_CTS | TIOCM_CD;

/* The lines of each pseudo-terminal seen so far, by device number. */
struct LineState {
    dev_t device; /* 0 for a free slot */
    int lines;    /* TIOCM_ bits */
};

static pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct LineState s_lines[LINE_SLOTS];

typedef int (*IoctlFunction)(int, unsigned long, ...);

#if defined(__GLIBC__) && __TIMESIZE == 32
#define OV_HAS_IOCTL_TIME64 1
#endif

static pthread_once_t s_systemIoctlOnce = PTHREAD_ONCE_INIT;
static IoctlFunction s_systemIoctl;
#ifdef OV_HAS_IOCTL_TIME64
static IoctlFunction s_systemIoctlTime64;
#endif

static void FindSystemIoctl(void)
{
    s_systemIoctl = (IoctlFunction)dlsym(RTLD_NEXT, "ioctl");
#ifdef OV_HAS_IOCTL_TIME64
    s_systemIoctlTime64 = (IoctlFunction)dlsym(RTLD_NEXT, "__ioctl_time64");
#endif
}

static int IsLineRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

/* The device number of a pseudo-terminal slave, or 0. */
static dev_t PtySlave(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    unsigned int major_number = major(st.st_rdev);
    return major_number >= PTY_SLAVE_MAJOR_FIRST && major_number <= PTY_SLAVE_MAJOR_LAST ? st.st_rdev : 0;
}

/* The state of a device, made on first use; the last slot is shared when all are taken. */
static struct LineState* StateOf(dev_t device)
{
    for (int i = 0; i < LINE_SLOTS; ++i) {
        if (s_lines[i].device == device)
            return &s_lines[i];
        if (s_lines[i].device == 0) {
            s_lines[i].device = device;
            s_lines[i].lines = kFarSideLines;
            return &s_lines[i];
        }
    }
    return &s_lines[LINE_SLOTS - 1];
}

static int AnswerLineRequest(dev_t device, unsigned long request, void* argument)
{
    if (argument == NULL)
        return 0;
    pthread_mutex_lock(&s_mutex);
    struct LineState* state = StateOf(device);
    switch (request) {
    case TIOCMGET:
        *(int*)argument = state->lines | kFarSideLines;
        break;
    case TIOCMSET:
        state->lines = *(const int*)argument;
        break;
    case TIOCMBIS:
        state->lines |= *(const int*)argument;
        break;
    case TIOCMBIC:
        state->lines &= ~*(const int*)argument;
        break;
    default:
        break;
    }
    pthread_mutex_unlock(&s_mutex);
    return 0;
}

/* Answers a line request on a pseudo-terminal, or passes the call on. */
static int Ioctl(IoctlFunction* system, int fd, unsigned long request, void* argument)
{
    if (IsLineRequest(request)) {
        dev_t device = PtySlave(fd);
        if (device != 0)
            return AnswerLineRequest(device, request, argument);
    }
    pthread_once(&s_systemIoctlOnce, FindSystemIoctl);
    return (*system)(fd, request, argument);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return Ioctl(&s_systemIoctl, fd, request, argument);
}

#ifdef OV_HAS_IOCTL_TIME64
int __ioctl_time64(int fd, unsigned long request, ...);

int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return Ioctl(&s_systemIoctlTime64, fd, request, argument);
}
#endif
