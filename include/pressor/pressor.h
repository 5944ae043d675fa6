// Everything a host of the library uses, in one header,
// <pressor/pressor.h>: the component with its events and exceptions, the
// reader of archives and installers, coding a buffer in one call, the
// format, streams, installers' payloads, walking, scanning for and writing
// archives, the name rules, the expansion's steps and the version.
#pragma once

#include <pressor/archive/archive_scan.h>
#include <pressor/archive/archive_walk.h>
#include <pressor/archive/archive_writer.h>
#include <pressor/archive/buffer_coding.h>
#include <pressor/archive/entry_target.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/expansion_steps.h>
#include <pressor/archive/format.h>
#include <pressor/archive/payload.h>
#include <pressor/archive/pressor.h>
#include <pressor/archive/reader.h>
#include <pressor/archive/safe_path.h>
#include <pressor/archive/target_files.h>
#include <pressor/archive/types.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include <pressor/version.h>
