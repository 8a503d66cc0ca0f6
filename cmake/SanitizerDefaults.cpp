// Run-time settings of the sanitizers, built into every program of a sanitizer build so that they
// hold however the program is started (by ctest, by a test that starts the program, by hand).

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
