// The plugin "tavwrite": registers tavwritesink.
#include <gst/gst.h>

#include "gst/tavwrite_sink.h"

namespace {

gboolean PluginInit(GstPlugin *plugin) {
  // Rank NONE keeps autoplugging from choosing the sink; a pipeline must name it.
  return gst_element_register(plugin, "tavwritesink", GST_RANK_NONE, TAV_TYPE_WRITE_SINK);
}

}  // namespace

// GST_PLUGIN_DEFINE expands PACKAGE as the plugin's source name, so it must be defined first.
#define PACKAGE "tavwrite"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tavwrite,
                  "Writes media streams into size-bounded volumes that each play alone", PluginInit,
                  TAVWRITE_VERSION, "Proprietary", "Tavwrite", "https://tavwrite.vantrel.example/")
