#pragma once
// How WebKit paints the pages. Its "GPU" painting draws through OpenGL; on a machine without a GPU, OpenGL is
// Mesa's software renderer, and painting through it takes more processor time and memory than WebKit's own CPU
// painting (at start, seconds on a busy machine). The stage's WebGL is drawn by OpenGL either way.
#include <filesystem>

namespace lumiko::platform {

// Whether the folder of the kernel's graphics devices (normally /dev/dri) offers a render node (renderD*): a GPU
// that OpenGL may draw on.
bool has_render_node(const std::filesystem::path& dri);

// Without a render node in /dev/dri, asks WebKit for CPU painting (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1), unless the
// environment already chose; for the web processes the program starts afterwards.
void prefer_cpu_painting_without_gpu();

}  // namespace lumiko::platform
