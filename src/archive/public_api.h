// Everything a host of the library uses, in one header (installed as
// <pressor/pressor.h>): the component with its events and exceptions, the
// reader of archives and installers, coding a buffer in one call, the
// format, streams, installers' payloads, walking, scanning for and writing
// archives, the name rules, the expansion's steps and the version.
#pragma once

#include "archive/archive_scan.h"
#include "archive/archive_walk.h"
#include "archive/archive_writer.h"
#include "archive/buffer_coding.h"
#include "archive/entry_target.h"
#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/format.h"
#include "archive/payload.h"
#include "archive/pressor.h"
#include "archive/reader.h"
#include "archive/safe_path.h"
#include "archive/target_files.h"
#include "archive/types.h"
#include "archive/version.h"
#include "platform/exception.h"
#include "platform/stream.h"
