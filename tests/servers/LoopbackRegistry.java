// A Java RMI registry that listens on 127.0.0.1 only (the rmiregistry tool
// binds every interface). Usage: java LoopbackRegistry PORT
import java.net.InetAddress;
import java.net.ServerSocket;
import java.rmi.registry.LocateRegistry;
import java.rmi.registry.Registry;
import java.rmi.server.RMIServerSocketFactory;

public final class LoopbackRegistry {
    // Held so that the exported registry stays reachable for the process's life.
    private static Registry registry;

    public static void main(String[] args) throws Exception {
        int port = Integer.parseInt(args[0]);
        InetAddress loopback = InetAddress.getByName("127.0.0.1");
        RMIServerSocketFactory loopbackOnly = p -> new ServerSocket(p, 50, loopback);
        registry = LocateRegistry.createRegistry(port, null, loopbackOnly);
        System.out.println("RMI registry on 127.0.0.1:" + port);
        Thread.currentThread().join();
    }
}
