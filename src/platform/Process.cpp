// placeholder; the process calls come with the host spine
