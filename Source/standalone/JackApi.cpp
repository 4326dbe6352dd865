/*
 * Loads the JACK client library at run time with dlopen and fills a JackApi with its functions
 * through dlsym. get does this once, on its first call, and hands out the same pointer, or null,
 * from then on. A library that lacks any of the functions is closed again. A complete library has
 * its error and info output sent to a handler that drops it.
 */
#include "JackApi.h"

#include <dlfcn.h>

namespace
{

void quiet(const char*) {}

template <typename Fn>
bool find(void* library, const char* name, Fn& fn)
{
    // A missing symbol leaves the field null and makes the lookup return false.
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return fn != nullptr;
}

bool load(JackApi& api)
{
    // The versioned name is tried first, and the plain name is the fallback. RTLD_NOW resolves
    // every symbol at once, and RTLD_LOCAL keeps them out of the global namespace.
    void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        library = ::dlopen("libjack.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;

    decltype(&::jack_set_error_function) setErrorFunction = nullptr;
    decltype(&::jack_set_info_function) setInfoFunction = nullptr;
    // The && chain stops at the first missing function; the later fields stay null from api's
    // value-initialisation.
    const bool complete =
        find(library, "jack_client_open", api.clientOpen) &&
        find(library, "jack_client_close", api.clientClose) && find(library, "jack_activate", api.activate) &&
        find(library, "jack_deactivate", api.deactivate) &&
        find(library, "jack_get_client_name", api.clientName) &&
        find(library, "jack_get_sample_rate", api.sampleRate) &&
        find(library, "jack_get_buffer_size", api.bufferSize) &&
        find(library, "jack_port_register", api.portRegister) &&
        find(library, "jack_port_get_buffer", api.portBuffer) &&
        find(library, "jack_port_name", api.portName) && find(library, "jack_port_by_name", api.portByName) &&
        find(library, "jack_port_get_all_connections", api.portConnections) &&
        find(library, "jack_connect", api.connect) && find(library, "jack_free", api.free) &&
        find(library, "jack_set_process_callback", api.setProcessCallback) &&
        find(library, "jack_set_sample_rate_callback", api.setSampleRateCallback) &&
        find(library, "jack_set_buffer_size_callback", api.setBufferSizeCallback) &&
        find(library, "jack_set_port_connect_callback", api.setPortConnectCallback) &&
        find(library, "jack_set_port_registration_callback", api.setPortRegistrationCallback) &&
        find(library, "jack_set_graph_order_callback", api.setGraphOrderCallback) &&
        find(library, "jack_set_xrun_callback", api.setXrunCallback) &&
        find(library, "jack_on_info_shutdown", api.onInfoShutdown) &&
        find(library, "jack_set_error_function", setErrorFunction) &&
        find(library, "jack_set_info_function", setInfoFunction);

    if (!complete)
    {
        ::dlclose(library);
        return false;
    }

    // The two setters are used only here, so they are not kept in the struct.
    setErrorFunction(quiet);
    setInfoFunction(quiet);
    return true;
}

} // namespace

const JackApi* JackApi::get()
{
    static JackApi api{};
    // A function-local static is initialised once, even when the first calls come at the same
    // time, so a failed load is not retried.
    static const bool loaded = load(api);
    return loaded ? &api : nullptr;
}
