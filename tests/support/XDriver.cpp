/*
 * Starts child programs with fork and exec, polls them, and talks to an X server both through
 * xdotool and directly through Xlib. Spawn is the shared start for Process and Run: Process keeps
 * the pid and reaps the child later, while Run blocks until the child ends. The X queries open a
 * connection for one call, but the test windows share one that stays open, because the server
 * destroys a client's windows when it disconnects. WaitFor is the polling loop under
 * Process::WaitExit.
 */
#include "XDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace xdriver {

namespace {

// Later overrides win over earlier ones, since each first drops the entries of the same name and
// then adds itself. "A=1" gives the name "A" and is added; "A=" is just one character longer than
// its name, so it only removes.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** p = environ; *p != nullptr; ++p) result.emplace_back(*p);
    for (const std::string& o : overrides) {
        std::string name = o.substr(0, o.find('='));
        bool bRemove = o.size() == name.size() + 1;
        std::vector<std::string> kept;
        for (const std::string& e : result)
            if (e.compare(0, name.size() + 1, name + "=") != 0) kept.push_back(e);
        if (!bRemove) kept.push_back(o);
        result.swap(kept);
    }
    return result;
}

// execvpe looks the program up in the PATH of this process, not in the merged list. When it fails,
// _exit ends the child without running the parent's exit handlers or flushing its copied buffers,
// and the parent sees exit code 127.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int nStdoutFd) {
    std::vector<std::string> merged = MergedEnvironment(env);
    pid_t pid = fork();
    if (pid == 0) {
        if (nStdoutFd >= 0) dup2(nStdoutFd, 1);
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        std::vector<char*> e;
        for (const std::string& s : merged) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        execvpe(a[0], a.data(), e.data());
        _exit(127);
    }
    return pid;
}

struct XConnection {
    explicit XConnection(const std::string& display) : p(XOpenDisplay(display.c_str())) {}
    ~XConnection() {
        if (p != nullptr) XCloseDisplay(p);
    }
    Display* p;
};

// Walks the window tree from the given window down and appends the viewable windows whose pid
// property matches, parent before children. IsViewable requires every ancestor to be mapped too,
// so a mapped window in a hidden parent is left out.
void CollectWindows(Display* pDisplay, Window window, Atom pidAtom, pid_t pid, std::vector<unsigned long>* pOut) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(pDisplay, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &pData) == Success &&
        pData != nullptr) {
        // Xlib hands back 32-bit properties as an array of longs, whatever the size of long, hence
        // the cast to unsigned long.
        if (count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(pData)) == pid) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(pDisplay, window, &attributes) && attributes.map_state == IsViewable)
                pOut->push_back(window);
        }
        XFree(pData);
    }
    Window root, parent;
    Window* pChildren = nullptr;
    unsigned int nChildren = 0;
    if (XQueryTree(pDisplay, window, &root, &parent, &pChildren, &nChildren)) {
        for (unsigned int i = 0; i < nChildren; ++i) CollectWindows(pDisplay, pChildren[i], pidAtom, pid, pOut);
        if (pChildren != nullptr) XFree(pChildren);
    }
}

}  // namespace

VirtualDisplay::VirtualDisplay(int nWidth, int nHeight, int nScreens) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string screen = std::to_string(nWidth) + "x" + std::to_string(nHeight) + "x24";
    // The arguments are made before the fork: the child only calls what is safe after it.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1])};
    for (int i = 0; i < nScreens; ++i) args.insert(args.end(), {"-screen", std::to_string(i), screen});
    args.insert(args.end(), {"-nolisten", "tcp", "-noreset"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its own write end: if Xvfb exits without a word, the read below then
    // meets the end of the pipe instead of waiting for good.
    close(fds[1]);
    char buffer[32] = {};
    size_t nRead = 0;
    // Xvfb writes the display number once it accepts connections.
    while (nRead < sizeof(buffer) - 1) {
        ssize_t n = read(fds[0], buffer + nRead, sizeof(buffer) - 1 - nRead);
        if (n <= 0) break;
        nRead += static_cast<size_t>(n);
        if (memchr(buffer, '\n', nRead) != nullptr) break;
    }
    close(fds[0]);
    if (nRead > 0 && buffer[0] >= '0' && buffer[0] <= '9') m_Name = std::string(":") + std::to_string(atoi(buffer));
}

VirtualDisplay::~VirtualDisplay() {
    // A pid of -1, left by a failed fork or by Kill, must not reach kill, which would take it as
    // every process it may signal.
    if (m_Pid > 0) {
        kill(m_Pid, SIGTERM);
        int status;
        waitpid(m_Pid, &status, 0);
    }
}

void VirtualDisplay::Kill() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    int status;
    waitpid(m_Pid, &status, 0);
    // Forgetting the pid keeps the destructor from signalling a number that the system may have
    // given to another process.
    m_Pid = -1;
}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    m_Pid = Spawn(argv, env, -1);
}

Process::~Process() {
    if (Running()) Kill();
}

// Polls without blocking and collects the status at the first call after the exit. A child can be
// reaped only once, so m_bReaped records it and m_nStatus keeps the status for WaitExit.
bool Process::Running() {
    if (m_Pid <= 0 || m_bReaped) return false;
    pid_t r = waitpid(m_Pid, &m_nStatus, WNOHANG);
    if (r == m_Pid) {
        m_bReaped = true;
        return false;
    }
    return true;
}

// After a failed fork the process counts as not running but is not reaped, so the answer is false,
// as it is for a timeout. An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
bool Process::WaitExit(int nTimeoutMs, int* pnCode) {
    bool bDone = WaitFor([this] { return !Running(); }, nTimeoutMs);
    if (!bDone || !m_bReaped) return false;
    if (pnCode != nullptr) *pnCode = WIFEXITED(m_nStatus) ? WEXITSTATUS(m_nStatus) : 128 + WTERMSIG(m_nStatus);
    return true;
}

void Process::Kill() {
    if (!Running()) return;
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, &m_nStatus, 0);
    m_bReaped = true;
}

// The output is read to its end before waitpid; waiting first could hang, as a child that fills
// the pipe stops until somebody reads. The parent's write end is closed before that, or the read
// would not see the end.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* pOut) {
    int fds[2] = {-1, -1};
    if (pOut != nullptr && pipe(fds) != 0) return -1;
    pid_t pid = Spawn(argv, env, pOut != nullptr ? fds[1] : -1);
    if (pOut != nullptr) {
        close(fds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) pOut->append(buffer, static_cast<size_t>(n));
        close(fds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int XdoTool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, {"DISPLAY=" + display});
}

// The condition is tested before the clock, so it is tried at least once even with a timeout of 0,
// and once more after the last sleep.
bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> PrivateHomeEnv(const std::string& display, const std::string& home) {
    return {"DISPLAY=" + display, "HOME=" + home,          "XDG_CONFIG_HOME=" + home + "/config",
            "TMPDIR=" + home,     "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY="};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileContains(const std::string& path, const std::string& text) {
    return ReadFile(path).find(text) != std::string::npos;
}

double ProcessorSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command name, which is in parentheses and may hold spaces: the state is
    // field 3, user and system time fields 14 and 15.
    const size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    std::istringstream fields(stat.substr(at + 1));
    std::string field;
    long nUser = -1, nSystem = -1;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) nUser = std::stol(field);
        if (i == 15) nSystem = std::stol(field);
    }
    if (nUser < 0 || nSystem < 0) return -1;
    return static_cast<double>(nUser + nSystem) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<unsigned long> WindowsOfProcess(const std::string& display, pid_t pid) {
    std::vector<unsigned long> result;
    XConnection x(display);
    if (x.p == nullptr) return result;
    // With True the atom is looked up and not created; None means that no client has used the name
    // on this server, so no window can carry it.
    Atom pidAtom = XInternAtom(x.p, "_NET_WM_PID", True);
    if (pidAtom == None) return result;
    CollectWindows(x.p, DefaultRootWindow(x.p), pidAtom, pid, &result);
    return result;
}

bool RequestClose(const std::string& display, unsigned long window) {
    XConnection x(display);
    if (x.p == nullptr) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.p, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.p, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which need not have selected anything.
    XSendEvent(x.p, window, False, NoEventMask, &event);
    XSync(x.p, False);
    return true;
}

namespace {
// Test windows stay open on a connection of their own until destroyed.
Display* g_pTestConnection = nullptr;
}  // namespace

unsigned long CreateWindow(const std::string& display, int x, int y, int nWidth, int nHeight) {
    if (g_pTestConnection == nullptr) g_pTestConnection = XOpenDisplay(display.c_str());
    if (g_pTestConnection == nullptr) return 0;
    Display* p = g_pTestConnection;
    Window w = XCreateSimpleWindow(p, DefaultRootWindow(p), x, y, static_cast<unsigned>(nWidth),
                                   static_cast<unsigned>(nHeight), 0, BlackPixel(p, 0), WhitePixel(p, 0));
    XMapWindow(p, w);
    XSync(p, False);
    return w;
}

void DestroyWindow(const std::string& /*display*/, unsigned long window) {
    if (g_pTestConnection == nullptr) return;
    XDestroyWindow(g_pTestConnection, window);
    XSync(g_pTestConnection, False);
}

unsigned int PixelAt(const std::string& display, int x, int y) {
    XConnection c(display);
    // The error value has bits above the low 24, so it cannot be mistaken for a colour, which is
    // masked to 24 bits.
    if (c.p == nullptr) return 0xFFFFFFFFu;
    XImage* pImage = XGetImage(c.p, DefaultRootWindow(c.p), x, y, 1, 1, AllPlanes, ZPixmap);
    if (pImage == nullptr) return 0xFFFFFFFFu;
    unsigned long pixel = XGetPixel(pImage, 0, 0);
    XDestroyImage(pImage);
    return static_cast<unsigned int>(pixel & 0xFFFFFF);
}

bool Screenshot(const std::string& display, const std::string& path) {
    return Run({"import", "-window", "root", path}, {"DISPLAY=" + display}) == 0;
}

}  // namespace xdriver
