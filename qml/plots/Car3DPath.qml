import Torvak 1.0

Car3DPathCpp {}
