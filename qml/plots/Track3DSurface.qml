import Torvak 1.0

Track3DSurfaceCpp {}
