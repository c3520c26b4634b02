// The precompiled headers' own unit: it has nothing else to compile.
