// Prints the raw layer of QkKeyDev.cs as check_raw_layers.py reads it, one
// declaration a line, in declaration order, from the compiled assembly's
// own metadata (nothing is called, so no native library is needed):
//   function NAME RESULT PARAMETER,... ENTRYPOINT CONVENTION
//   control NAME RESULT PARAMETER,... CONVENTION
//   callback RESULT PARAMETER,... CONVENTION
//   result VALUE NAME TEXT
//   constant NAME VALUE
// A parameter is its type's full name, "out:" before an out parameter; "-"
// stands for no parameters.
using System;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using QkKeyDev;

static class DumpDeclarations
{
    static string Parameters(MethodInfo method)
    {
        string list = string.Join(",", method.GetParameters().Select(p => (p.IsOut ? "out:" : "") + p.ParameterType.FullName));
        return list.Length == 0 ? "-" : list;
    }

    static string Convention(Type delegateType)
    {
        var attribute = (UnmanagedFunctionPointerAttribute)Attribute.GetCustomAttribute(
            delegateType, typeof(UnmanagedFunctionPointerAttribute));
        return attribute == null ? "none" : attribute.CallingConvention.ToString();
    }

    static int Main()
    {
        const BindingFlags Public = BindingFlags.Public | BindingFlags.Static;
        foreach (MethodInfo method in typeof(NativeMethods).GetMethods(Public).OrderBy(m => m.MetadataToken))
        {
            var import = (DllImportAttribute)Attribute.GetCustomAttribute(method, typeof(DllImportAttribute));
            if (import == null) continue;
            Console.WriteLine("function {0} {1} {2} {3} {4} {5} {6}", method.Name, method.ReturnType.FullName,
                              Parameters(method), import.EntryPoint ?? method.Name, import.CallingConvention,
                              import.Value, import.ExactSpelling ? "exact" : "inexact");
        }
        Type callback = typeof(NativeMethods.ReaderChangeCallback);
        Console.WriteLine("callback {0} {1} {2}", callback.GetMethod("Invoke").ReturnType.FullName,
                          Parameters(callback.GetMethod("Invoke")), Convention(callback));
        foreach (FieldInfo field in typeof(VtNativeMethods).GetFields(BindingFlags.Public | BindingFlags.Instance)
                     .OrderBy(f => f.MetadataToken))
        {
            MethodInfo invoke = field.FieldType.GetMethod("Invoke");
            Console.WriteLine("control {0} {1} {2} {3}", field.Name, invoke.ReturnType.FullName, Parameters(invoke),
                              Convention(field.FieldType));
        }
        foreach (object[] row in ResultCodes.Table)
            Console.WriteLine("result {0} {1} {2}", row[0], row[1], row[2]);
        foreach (Type type in new[] { typeof(Access), typeof(ReaderChange), typeof(Pin) })
            foreach (object value in Enum.GetValues(type))
                Console.WriteLine("constant {0}.{1} {2}", type.Name, value, Convert.ToInt64(value));
        foreach (FieldInfo field in typeof(VtNativeMethods).GetFields(Public).Where(f => f.IsLiteral))
            Console.WriteLine("constant {0} {1}", field.Name, field.GetRawConstantValue());
        Console.WriteLine("constant NativeMethods.Convention {0}", NativeMethods.Convention);
        return 0;
    }
}
