// wlroots' layer shell, as wayland-scanner writes its glue: the protocol names an argument
// `namespace`, a word that C++ keeps for itself, so it is renamed while the header is read.
#pragma once

// What it includes is read first, as written.
#include <stddef.h>
#include <stdint.h>
#include <wayland-client.h>

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
