// placeholder; the host spine fills this folder
