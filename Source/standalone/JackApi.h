#pragma once

#include <jack/jack.h>

/** The functions of the JACK client library that the standalone uses, looked up when first asked for.
    The library is never linked, so the app starts where neither JACK nor PipeWire's JACK is installed;
    whichever libjack the system provides (JACK's or PipeWire's) is the one loaded. */
struct JackApi
{
    decltype(&::jack_client_open) clientOpen;
    decltype(&::jack_client_close) clientClose;
    decltype(&::jack_activate) activate;
    decltype(&::jack_deactivate) deactivate;
    decltype(&::jack_get_client_name) clientName;
    decltype(&::jack_get_sample_rate) sampleRate;
    decltype(&::jack_get_buffer_size) bufferSize;
    decltype(&::jack_port_register) portRegister;
    decltype(&::jack_port_get_buffer) portBuffer;
    decltype(&::jack_port_name) portName;
    decltype(&::jack_port_by_name) portByName;
    decltype(&::jack_port_get_all_connections) portConnections;
    decltype(&::jack_connect) connect;
    decltype(&::jack_free) free;
    decltype(&::jack_set_process_callback) setProcessCallback;
    decltype(&::jack_set_sample_rate_callback) setSampleRateCallback;
    decltype(&::jack_set_buffer_size_callback) setBufferSizeCallback;
    decltype(&::jack_set_port_connect_callback) setPortConnectCallback;
    decltype(&::jack_set_port_registration_callback) setPortRegistrationCallback;
    decltype(&::jack_set_graph_order_callback) setGraphOrderCallback;
    decltype(&::jack_set_xrun_callback) setXrunCallback;
    decltype(&::jack_on_info_shutdown) onInfoShutdown;

    /** The loaded functions; null where no JACK library is installed or it lacks one of them. The
        library's own messages to stderr ("server is not running" on every probe) are silenced. */
    static const JackApi* get();
};
