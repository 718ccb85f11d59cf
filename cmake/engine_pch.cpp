// Owner of the precompiled engine header.
