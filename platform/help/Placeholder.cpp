// Filled as this library grows.
