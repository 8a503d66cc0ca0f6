// Another application on the X11 clipboard, for the pasteboard tests: owns CLIPBOARD with chosen targets,
// records every target it is asked for, and misbehaves on request.
//
//   SelectionOwnerFixture [--target NAME=TEXT]... [--hex NAME=HEX]... [--file NAME=PATH]... [--sized NAME=BYTES]...
//                         [--log FILE]
//                         [--mode normal|silent|silent-data|slow=MS|incr|incr-understate|incr-stall|handover]
//                         [--chunk BYTES] [--handover NAME=TEXT]... [--handover-on NAME] [--retake MS|input]
//                         [--delay NAME=MS]...
//                         [--timestamp yes] [--log-answers yes]
//
// silent: never answers; silent-data: answers TARGETS only; slow=MS: waits MS ms before each answer;
// incr: sends all data incrementally in chunks; incr-understate: the same, announcing a size of 1;
// incr-stall: announces an incremental transfer and never sends a chunk; handover: on the first data request another window of ours takes the selection over
// (offering the --handover targets) before the request for --handover-on NAME (by default, the first data
// request) is answered. --retake MS takes the selection again every MS milliseconds, as a new copy of the
// same contents; --retake input does so, with the same window, for every line that comes on standard
// input: a line that holds text becomes the data of every target first offered, as a terminal copies. --delay NAME=MS waits MS ms before answering a request for that target, as an
// application that makes the data only when asked (an image encoded anew). --timestamp yes answers the
// TIMESTAMP target with the time the selection was taken, as toolkits do (without it, it is refused).
// The log gets the name of every target asked for and "chunk" for every incremental chunk sent; with
// --log-answers yes also "answered NAME" once a request has been answered. An error the server sends back
// for an answer is logged as "error CODE".
// Prints "ready" once it owns the selection, then serves until it is killed.
#include <xcb/xcb.h>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_connection_t* c;

xcb_atom_t atom(const std::string& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

std::string atomName(xcb_atom_t a)
{
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)) : "";
    std::free(reply);
    return name;
}

// A target's data: the bytes given, or (--sized) a size whose bytes, all 'x', are made only as they are
// sent, so an owner of tens of megabytes neither fills nor copies them.
struct Data {
    std::shared_ptr<const std::string> bytes;
    size_t size = 0;

    static Data of(std::string text)
    {
        auto bytes = std::make_shared<const std::string>(std::move(text));
        return {bytes, bytes->size()};
    }
    static Data sized(size_t size) { return {nullptr, size}; }

    // `length` bytes from `offset`, made in `scratch` where they are not held.
    const char* at(size_t offset, size_t length, std::string& scratch) const
    {
        if (bytes)
            return bytes->data() + offset;
        scratch.assign(length, 'x');
        return scratch.data();
    }
};

struct Offer {
    std::map<xcb_atom_t, Data> data;
};

struct Outgoing {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    Data data;
    size_t offset;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, Data>> targets;
    std::vector<std::pair<std::string, std::string>> handoverTargets;
    std::string handoverOn;
    std::string mode = "normal", logPath;
    size_t chunk = 64 * 1024;
    int retakeMs = 0;
    bool retakeOnInput = false;
    std::map<std::string, int> targetDelays;
    bool answerTimestamp = false;
    bool logAnswers = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        const size_t eq = value.find('=');
        if (option == "--target" && eq != std::string::npos)
            targets.push_back({value.substr(0, eq), Data::of(value.substr(eq + 1))});
        else if (option == "--hex" && eq != std::string::npos) {
            // Hex holds no '=', a target's name may ("text/plain;charset=utf-8").
            const size_t last = value.rfind('=');
            std::string data;
            for (size_t at = last + 1; at + 1 < value.size(); at += 2)
                data.push_back(static_cast<char>(std::stoi(value.substr(at, 2), nullptr, 16)));
            targets.push_back({value.substr(0, last), Data::of(std::move(data))});
        } else if (option == "--file" && eq != std::string::npos) {
            std::string data;
            if (std::FILE* file = std::fopen(value.substr(eq + 1).c_str(), "rb")) {
                char buffer[65536];
                for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                    data.append(buffer, n);
                std::fclose(file);
            }
            targets.push_back({value.substr(0, eq), Data::of(std::move(data))});
        } else if (option == "--sized" && eq != std::string::npos)
            targets.push_back({value.substr(0, eq), Data::sized(std::stoul(value.substr(eq + 1)))});
        else if (option == "--delay" && eq != std::string::npos)
            targetDelays[value.substr(0, eq)] = std::stoi(value.substr(eq + 1));
        else if (option == "--handover" && eq != std::string::npos)
            handoverTargets.push_back({value.substr(0, eq), value.substr(eq + 1)});
        else if (option == "--handover-on")
            handoverOn = value;
        else if (option == "--log-answers")
            logAnswers = value == "yes";
        else if (option == "--timestamp")
            answerTimestamp = value == "yes";
        else if (option == "--log")
            logPath = value;
        else if (option == "--mode")
            mode = value;
        else if (option == "--chunk")
            chunk = std::stoul(value);
        else if (option == "--retake" && value == "input")
            retakeOnInput = true;
        else if (option == "--retake")
            retakeMs = std::stoi(value);
    }
    int delayMs = mode.rfind("slow=", 0) == 0 ? std::stoi(mode.substr(5)) : 0;
    if (handoverTargets.empty())
        handoverTargets.push_back({"UTF8_STRING", "handed over"});

    // Never outlive the test that started us, even when it dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targetsAtom = atom("TARGETS"), incr = atom("INCR"),
                     stamp = atom("FIXTURE_TIME");
    auto makeWindow = [&] {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &mask);
        return w;
    };
    // Events that came while we waited for another one, to be handled next.
    std::deque<xcb_generic_event_t*> pending;
    const xcb_atom_t timestampAtom = atom("TIMESTAMP");
    xcb_timestamp_t takenAt = XCB_CURRENT_TIME;
    // A server timestamp through a zero-length append, as owners are meant to take selections.
    auto takeSelection = [&](xcb_window_t w) {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, w, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(c);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            const bool found = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                               && reinterpret_cast<xcb_property_notify_event_t*>(e)->window == w
                               && reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == stamp;
            if (!found) {
                pending.push_back(e);
                continue;
            }
            time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            std::free(e);
            break;
        }
        xcb_set_selection_owner(c, w, clipboard, time);
        takenAt = time;
        // A round trip, so the server has made us the owner before anyone is told we are ready.
        std::free(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    };

    std::map<xcb_window_t, Offer> offers;
    const xcb_window_t first = makeWindow();
    for (auto& [name, data] : targets)
        offers[first].data[atom(name)] = std::move(data);
    takeSelection(first);
    std::FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Outgoing> outgoing;
    bool handedOver = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextTake = Clock::now() + std::chrono::milliseconds(retakeMs);
    std::string line; // of standard input, until its end comes
    // The next event; with --retake, the selection is taken again whenever its time comes while waiting.
    auto nextEvent = [&]() -> xcb_generic_event_t* {
        for (;;) {
            if (!pending.empty()) {
                xcb_generic_event_t* e = pending.front();
                pending.pop_front();
                return e;
            }
            if (xcb_generic_event_t* e = xcb_poll_for_event(c))
                return e;
            if (xcb_connection_has_error(c))
                return nullptr;
            if (retakeMs > 0 && Clock::now() >= nextTake) {
                takeSelection(first);
                xcb_flush(c);
                nextTake += std::chrono::milliseconds(retakeMs);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTake - Clock::now());
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
            ::poll(fds, retakeOnInput ? 2 : 1, retakeMs > 0 ? int(std::max<long>(1, left.count())) : -1);
            if (retakeOnInput && (fds[1].revents & (POLLIN | POLLHUP))) {
                char input[256];
                const ssize_t length = ::read(0, input, sizeof input);
                if (length <= 0)
                    retakeOnInput = false; // the test closed it
                for (ssize_t i = 0; i < length; ++i) {
                    if (input[i] != '\n') {
                        line.push_back(input[i]);
                        continue;
                    }
                    if (!line.empty())
                        for (auto& entry : offers[first].data)
                            entry.second = Data::of(line);
                    line.clear();
                    takeSelection(first);
                    xcb_flush(c);
                }
            }
        }
    };
    while (xcb_generic_event_t* e = nextEvent()) {
        const uint8_t type = e->response_type & 0x7f;
        if (e->response_type == 0 && log) {
            // An answer the server refused: a program using Xlib's default handling would end here.
            std::fprintf(log, "error %d\n", int(reinterpret_cast<xcb_generic_error_t*>(e)->error_code));
            std::fflush(log);
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            const std::string targetName = atomName(request.target);
            if (log) {
                std::fprintf(log, "%s\n", targetName.c_str());
                std::fflush(log);
            }
            const bool isTargets = request.target == targetsAtom;
            if (mode == "silent" || (mode == "silent-data" && !isTargets)) {
                std::free(e);
                continue;
            }
            if (mode == "handover" && !isTargets && !handedOver && (handoverOn.empty() || handoverOn == targetName)) {
                handedOver = true;
                const xcb_window_t second = makeWindow();
                for (const auto& [name, text] : handoverTargets)
                    offers[second].data[atom(name)] = Data::of(text);
                takeSelection(second);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (const auto delay = targetDelays.find(targetName); delay != targetDelays.end())
                std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
            const Offer& offer = offers[request.owner];
            const xcb_atom_t property = request.property ? request.property : request.target;
            xcb_atom_t answered = property;
            if (isTargets) {
                std::vector<xcb_atom_t> list{targetsAtom};
                for (const auto& entry : offer.data)
                    list.push_back(entry.first);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    list.size(), list.data());
            } else if (request.target == timestampAtom && answerTimestamp) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                    &takenAt);
            } else if (auto found = offer.data.find(request.target); found != offer.data.end()) {
                const Data& data = found->second;
                if (mode == "incr" || mode == "incr-stall" || mode == "incr-understate" || data.size > chunk) {
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                    const uint32_t size = mode == "incr-understate" ? 1 : data.size;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1, &size);
                    if (mode != "incr-stall")
                        outgoing.push_back({request.requestor, property, request.target, data, 0});
                } else {
                    std::string scratch;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                        data.size, data.at(0, data.size, scratch));
                }
            } else {
                answered = XCB_NONE;
            }
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request.time;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.property = answered;
            xcb_send_event(c, 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
            if (log && logAnswers) {
                std::fprintf(log, "answered %s\n", targetName.c_str());
                std::fflush(log);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
            for (size_t i = 0; notify->state == XCB_PROPERTY_DELETE && i < outgoing.size(); ++i) {
                Outgoing& o = outgoing[i];
                if (o.requestor != notify->window || o.property != notify->atom)
                    continue;
                const size_t length = std::min(chunk, o.data.size - o.offset);
                if (delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                std::string scratch;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, o.requestor, o.property, o.type, 8, length,
                                    o.data.at(o.offset, length, scratch));
                if (log && length > 0) {
                    std::fprintf(log, "chunk\n");
                    std::fflush(log);
                }
                xcb_flush(c);
                o.offset += length;
                if (length == 0)
                    outgoing.erase(outgoing.begin() + i);
                break;
            }
        }
        std::free(e);
    }
    return 0;
}
