// Whether the GL context the render system draws with offers an extension, by its name
// ("GL_ARB_shader_stencil_export"); false without a current context.
#pragma once

bool GlHasExtension(const char* name);
