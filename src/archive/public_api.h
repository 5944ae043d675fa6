// Everything a host of the library uses, in one header (installed as
// <pressor/pressor.h>): the component with its events and exceptions, the
// format, streams, installers' payloads, walking and writing archives, the
// name rules, the expansion's steps and the version.
#pragma once

#include "archive/archive_walk.h"
#include "archive/archive_writer.h"
#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/format.h"
#include "archive/payload.h"
#include "archive/pressor.h"
#include "archive/safe_path.h"
#include "archive/types.h"
#include "archive/version.h"
#include "platform/exception.h"
#include "platform/stream.h"
