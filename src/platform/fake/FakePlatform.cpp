// The fake backend; its classes are being written.
namespace platform::fake {}
