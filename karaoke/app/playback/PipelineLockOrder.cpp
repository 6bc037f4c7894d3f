#include "karaoke/app/playback/PipelineLockOrder.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>

namespace {

// GStreamer's types are opaque here; gboolean and its enumerations are ints.
using AddPad = int (*)(void *element, void *pad);
using SendEvent = int (*)(void *target, void *event);
using Seek = int (*)(void *element, double rate, int format, int flags, int startType, long long start,
                     int stopType, long long stop);
using SetState = int (*)(void *element, int state);
using FactoryMake = void *(*)(const char *factory, const char *name);
using FactoryCreate = void *(*)(void *factory, const char *name);
using DeviceCreate = void *(*)(void *device, const char *name);
using FindProperty = void *(*)(void *objectClass, const char *name);
using SetProperty = void (*)(void *object, const char *first, ...);

std::atomic<int> addingPads{0};
thread_local int ownAdds = 0;
std::atomic<int> held{0};
std::atomic<int> added{0};
std::atomic<int> seamless{0};
// The calling thread drives media players and waits for pads being added.
thread_local bool guarded = false;
thread_local int seamlessDepth = 0;
// GStreamer's GST_SEEK_FLAG_FLUSH.
constexpr int seekFlagFlush = 1;

template <typename Call>
Call real(const char *name)
{
    // GStreamer comes with the media plugin, into the plugin's own scope: ask its library.
    void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void *symbol = library ? dlsym(library, name) : nullptr;
    if (library)
        dlclose(library);
    return reinterpret_cast<Call>(symbol);
}

// An audio sink made for a player plays its buffers by the pipeline's clock without bending its
// own to it ("slave-method" none): GStreamer's default skew slaving measures a paused or idle
// output against the running clock and drops what it takes for late sound, which leaves a
// resumed media silent for seconds. A sound card and the system clock drift apart by a few
// milliseconds over a song at most.
void *freeRunning(void *element)
{
    if (!element)
        return element;
    static const auto library = dlopen("libgobject-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    static const auto find = library ? reinterpret_cast<FindProperty>(dlsym(library, "g_object_class_find_property")) : nullptr;
    static const auto set = library ? reinterpret_cast<SetProperty>(dlsym(library, "g_object_set")) : nullptr;
    // An instance's first field is its class.
    if (find && set && find(*static_cast<void **>(element), "slave-method"))
        set(element, "slave-method", 2, nullptr);
    return element;
}

// On a thread that drives players, before a call that can take an element's state lock and then
// wait on a streaming thread: lets the pads other threads are adding be added first.
void waitForPads()
{
    if (!guarded || addingPads.load() <= ownAdds)
        return;
    held.fetch_add(1);
    // A pad being added finishes in milliseconds; the bound keeps a wait on this thread from
    // turning into a hang of its own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (addingPads.load() > ownAdds && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int gst_element_add_pad(void *element, void *pad)
{
    static const AddPad call = real<AddPad>("gst_element_add_pad");
    if (!call)
        return 0;
    addingPads.fetch_add(1);
    ++ownAdds;
    const int result = call(element, pad);
    --ownAdds;
    addingPads.fetch_sub(1);
    added.fetch_add(1);
    return result;
}

extern "C" __attribute__((visibility("default"))) int gst_element_send_event(void *element, void *event)
{
    static const SendEvent call = real<SendEvent>("gst_element_send_event");
    if (!call)
        return 0;
    waitForPads();
    return call(element, event);
}

extern "C" __attribute__((visibility("default"))) int gst_pad_send_event(void *pad, void *event)
{
    static const SendEvent call = real<SendEvent>("gst_pad_send_event");
    if (!call)
        return 0;
    waitForPads();
    return call(pad, event);
}

extern "C" __attribute__((visibility("default"))) int gst_element_seek(void *element, double rate, int format, int flags,
                                                                   int startType, long long start, int stopType,
                                                                   long long stop)
{
    static const Seek call = real<Seek>("gst_element_seek");
    if (!call)
        return 0;
    waitForPads();
    if (seamlessDepth > 0 && (flags & seekFlagFlush)) {
        flags &= ~seekFlagFlush;
        seamless.fetch_add(1);
    }
    return call(element, rate, format, flags, startType, start, stopType, stop);
}

extern "C" __attribute__((visibility("default"))) int gst_element_set_state(void *element, int state)
{
    // GST_STATE_CHANGE_FAILURE when GStreamer cannot be reached.
    static const SetState call = real<SetState>("gst_element_set_state");
    if (!call)
        return 0;
    waitForPads();
    return call(element, state);
}

extern "C" __attribute__((visibility("default"))) void *gst_element_factory_make(const char *factory, const char *name)
{
    static const FactoryMake call = real<FactoryMake>("gst_element_factory_make");
    return call ? freeRunning(call(factory, name)) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void *gst_element_factory_create(void *factory, const char *name)
{
    static const FactoryCreate call = real<FactoryCreate>("gst_element_factory_create");
    return call ? freeRunning(call(factory, name)) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void *gst_device_create_element(void *device, const char *name)
{
    static const DeviceCreate call = real<DeviceCreate>("gst_device_create_element");
    return call ? freeRunning(call(device, name)) : nullptr;
}

bool PipelineLockOrder::install()
{
    guarded = true;
    // Resolved through the program's own symbol table, as the plugin's calls are.
    return dlsym(RTLD_DEFAULT, "gst_element_send_event") == reinterpret_cast<void *>(&gst_element_send_event)
           && dlsym(RTLD_DEFAULT, "gst_pad_send_event") == reinterpret_cast<void *>(&gst_pad_send_event)
           && dlsym(RTLD_DEFAULT, "gst_element_seek") == reinterpret_cast<void *>(&gst_element_seek)
           && dlsym(RTLD_DEFAULT, "gst_element_set_state") == reinterpret_cast<void *>(&gst_element_set_state)
           && dlsym(RTLD_DEFAULT, "gst_element_add_pad") == reinterpret_cast<void *>(&gst_element_add_pad);
}

int PipelineLockOrder::padsAdded() { return added.load(); }

int PipelineLockOrder::heldBack() { return held.load(); }

int PipelineLockOrder::seamlessSeeks() { return seamless.load(); }

PipelineLockOrder::SeamlessSeek::SeamlessSeek() { ++seamlessDepth; }

PipelineLockOrder::SeamlessSeek::~SeamlessSeek() { --seamlessDepth; }
