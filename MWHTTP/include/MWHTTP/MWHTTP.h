// The HTTP client library: URL sessions over libcurl, serializers, certificate pinning and the request log.
#pragma once

#include "MWHTTP/Export.h"
#include "MWHTTP/MWChallengeHandler.h"
#include "MWHTTP/MWHTTPSessionManager.h"
#include "MWHTTP/MWURLSessionLogManager.h"
#include "MWHTTP/MWURLSessionManager.h"
#include "MWHTTP/Serialization.h"
#include "MWHTTP/Trust.h"
#include "MWHTTP/Types.h"
#include "MWHTTP/Wire.h"

extern "C" {
// 1.0.
MWHTTP_EXPORT extern const double MWHTTPVersionNumber;
// "@(#)PROGRAM:MWHTTP  PROJECT:MWHTTP-1\n", the form the what tool reads.
MWHTTP_EXPORT extern const unsigned char MWHTTPVersionString[];
}
