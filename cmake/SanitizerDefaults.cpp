// Run-time settings of the sanitizers, built into every program of a sanitizer build so that they
// hold however the program is started (by ctest, by a test that starts the program, by hand).
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

// Whether a thread of this process other than the calling one is running or waiting for a processor,
// rather than blocked.
bool anotherThreadIsRunning()
{
    const std::string self = std::to_string(gettid());
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool running = false;
    while (const dirent* task = readdir(tasks)) {
        const std::string_view id = task->d_name;
        if (id == "." || id == ".." || id == self)
            continue;
        const std::string path = "/proc/self/task/" + std::string(id) + "/stat";
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue; // it has ended
        char buffer[512];
        const ssize_t length = read(file, buffer, sizeof buffer - 1);
        close(file);
        if (length <= 0)
            continue;
        // "tid (name) state ...": the name may hold anything, so the state follows the last ')'.
        const std::string_view stat(buffer, static_cast<size_t>(length));
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string_view::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'R') {
            running = true;
            break;
        }
    }
    closedir(tasks);
    return running;
}

// Toolkit threads are told to finish by the program's exit work (Qt's own global objects among it), and
// waiting for them returns once their work is done, while the thread itself still ends: it runs its
// thread-local destructors and frees its thread-local storage. The leak check walks every thread's
// storage; one freed under it kills the checker ("Tracer caught signal 11"), which fails a run with
// nothing leaked. So before the check, threads still running are given a moment to end or block.
void letEndingThreadsEnd()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    int quietPolls = 0;
    while (quietPolls < 3 && Clock::now() < deadline) {
        quietPolls = anotherThreadIsRunning() ? 0 : quietPolls + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Registered while the program starts: exit handlers run in the reverse order of registration, so this
// runs after every exit handler registered later (all the program's own) and before the leak check,
// which the sanitizer's run-time registered before anything else.
[[maybe_unused]] const int registered = std::atexit(letEndingThreadsEnd);

} // namespace

extern "C" {

// One-time allocations of system libraries that live for the whole process.
const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libsecret-1.so\n"
           "leak:libQt6DBus.so\n"
           "leak:libxkbcommon.so\n";
}

// The suppressions in use are not listed at every exit.
const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

}
