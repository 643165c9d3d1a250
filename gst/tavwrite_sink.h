// tavwritesink: a GstBaseSink that writes the multiplexer's byte stream
// through the Tavwrite writer into size-bounded volumes that each play
// alone (CSinkSession).
//
// Properties: location, max-size-bytes, max-size-time, extended-access,
// stream-format, registry-base; read-only volume-count and current-location.
// Action signals split-now and split-after: a new volume at the next key
// frame.
// Element messages on the bus:
//   tavwrite-volume-opened  location (string), index (uint, 0 = first)
//   tavwrite-volume-closed  location, index, size (uint64, bytes on disk),
//                           running-time and duration (uint64, ns)
// The opened message comes as each volume opens; the closed message as each
// volume closes (when the next one opens; for the last when the stream has
// ended, before the EOS message, or before the error message of a failure:
// the stream is ended then, so the volumes so far play). AVI volumes are
// final only once the stream has ended: their closed messages all come then.
#pragma once

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define TAV_TYPE_WRITE_SINK (tav_write_sink_get_type())
G_DECLARE_FINAL_TYPE(TavWriteSink, tav_write_sink, TAV, WRITE_SINK, GstBaseSink)

G_END_DECLS
