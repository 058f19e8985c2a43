// QkKeyDev.cs: QK_KeyDev from C# (P/Invoke), with the virtual token's
// control interface for an application's tests. One source file: add it to
// the project (C# 6 or later, .NET Framework 4.x, .NET, or Mono).
//
// Two layers. NativeMethods declares the 25 functions of qk_keydev.h one for
// one; KeyDev above it turns every ResultCode but QK_OK into a
// KeyDevException that carries the code's name. VtNativeMethods and
// VirtualToken do the same for the control functions of vtoken_control.h
// that a test needs.
//
// Where the libraries come from:
//   - QK_KeyDev: by the runtime's own search for "QK_KeyDev" (the program's
//     folder, then PATH on Windows; natively LD_LIBRARY_PATH and the
//     system's folders, as libQK_KeyDev.so). On Windows build the program
//     for the bundle's width: x86 for the win32 bundle, x64 for the win64
//     one.
//   - The control library: the path given to VirtualToken, else
//     $QK_VTOKEN_LIBRARY, else beside this assembly, else by name
//     (QK_CardCmd.dll; natively libvtoken.so.1, the one libQK_KeyDev.so
//     loaded). It must be the virtual token QK_KeyDev uses; a second copy
//     is refused.
// The Windows paths (stdcall on x86, x64's one convention, the DLLs of the bundle's vtoken/
// folder) are written as simply as the native ones but are not tested by
// this project, which has no .NET for Windows.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Threading;

namespace QkKeyDev
{
    /// <summary>What a file asks for before it is read, written or deleted (QK_ACCESS_*).</summary>
    public enum Access : uint
    {
        /// <summary>No PIN needed.</summary>
        Free = 0,
        /// <summary>The SO PIN must have been verified in this process (VerifySoPin).</summary>
        SoPin = 1,
        /// <summary>The user PIN must have been verified in this process (VerifyUserPin).</summary>
        UserPin = 2,
    }

    /// <summary>What a watch callback is told (QK_READERS_*).</summary>
    public enum ReaderChange
    {
        /// <summary>More readers than when the watch began.</summary>
        Added = 1,
        /// <summary>Fewer readers than when the watch began.</summary>
        Removed = 2,
    }

    /// <summary>The two PIN values that the token's personalisation stored. The library gives them
    /// no meaning of its own; the virtual token keeps the user PIN's and the SO PIN's retry limits
    /// there.</summary>
    public struct PinInfo
    {
        /// <summary>The value of kind 0.</summary>
        public readonly int Kind0;
        /// <summary>The value of kind 1 (any kind but 0).</summary>
        public readonly int Kind1;
        /// <summary>Both values.</summary>
        public PinInfo(int kind0, int kind1) { Kind0 = kind0; Kind1 = kind1; }
    }

    /// <summary>The ResultCode table of qk_result_codes.h, row for row: value, name, text. The
    /// project's tests compare it with the header.</summary>
    public static class ResultCodes
    {
        /// <summary>Every ResultCode as { value, name, text }, in the header's order.</summary>
        public static readonly object[][] Table =
        {
            new object[] { 0, "QK_OK", "success" },
            new object[] { 102, "QK_E_CONNECT", "no token in that slot, or its reset or device information failed, or it reports DeviceId 0" },
            new object[] { 103, "QK_E_NO_DEVICE", "no token reports this DeviceId (or the DeviceId is 0)" },
            new object[] { 105, "QK_E_USER_PIN_LENGTH", "a user PIN must be 2 to 16 bytes long" },
            new object[] { 106, "QK_E_SO_PIN_LENGTH", "an SO PIN must be 1 to 16 bytes long" },
            new object[] { 111, "QK_E_ERASE", "the file store could not be erased" },
            new object[] { 112, "QK_E_VERIFY_USER_PIN", "the user PIN was not verified (wrong or blocked PIN, or a card error)" },
            new object[] { 114, "QK_E_CHANGE_USER_PIN", "the user PIN was not changed (wrong or blocked old PIN, or a card error)" },
            new object[] { 115, "QK_E_VERIFY_SO_PIN", "the SO PIN was not verified (wrong or blocked SO PIN, or a card error)" },
            new object[] { 117, "QK_E_CHANGE_SO_PIN", "the SO PIN was not changed (wrong or blocked old SO PIN, or a card error)" },
            new object[] { 118, "QK_E_REWRITE_USER_PIN", "the user PIN was not reset (wrong or blocked SO PIN, or a card error)" },
            new object[] { 119, "QK_E_SERIAL_OUTPUT", "no output buffer was given for the serial number" },
            new object[] { 120, "QK_E_GET_SERIAL", "the serial number could not be read" },
            new object[] { 121, "QK_E_TOTAL_SIZE", "the total size could not be read" },
            new object[] { 122, "QK_E_FREE_SIZE", "the free size could not be read" },
            new object[] { 123, "QK_E_CREATE_FILE", "the file could not be created (no room, full directory, or a card error)" },
            new object[] { 124, "QK_E_FILE_ID", "a FileId must be 0 to 65535" },
            new object[] { 125, "QK_E_ACCESS_CONDITION", "an access condition must be 0 (free), 1 (SO PIN) or 2 (user PIN)" },
            new object[] { 126, "QK_E_WRITE_FILE", "the file could not be written (too long, PIN refused, or a card error)" },
            new object[] { 127, "QK_E_FILE_NOT_FOUND", "no such file, or the file directory cannot be read" },
            new object[] { 128, "QK_E_PIN_REQUIRED", "the file asks for a PIN that has not been verified" },
            new object[] { 129, "QK_E_READ_FILE", "the file could not be read (PIN refused, or a card error)" },
            new object[] { 130, "QK_E_DELETE_FILE", "the file could not be deleted (PIN refused, or a card error)" },
            new object[] { 131, "QK_E_STRUCTURE", "the token does not carry the expected file structure" },
            new object[] { 132, "QK_E_REGISTER_CERTS", "certificates could not be registered (token, device name or serial unavailable)" },
            new object[] { 133, "QK_E_UNREGISTER_CERTS", "certificates could not be unregistered (token or device name unavailable, or nothing registered)" },
            new object[] { 134, "QK_E_PIN_INFO", "the PIN information could not be read" },
        };

        /// <summary>The name of a ResultCode ("QK_E_VERIFY_USER_PIN"), or "unknown".</summary>
        public static string Name(int code) { return Column(code, 1, "unknown"); }

        /// <summary>The sentence of a ResultCode, as qkey prints it, or "unknown result code".</summary>
        public static string Text(int code) { return Column(code, 2, "unknown result code"); }

        static string Column(int code, int column, string otherwise)
        {
            foreach (object[] row in Table)
                if ((int)row[0] == code) return (string)row[column];
            return otherwise;
        }
    }

    /// <summary>A function of QK_KeyDev answered a ResultCode other than QK_OK.</summary>
    public sealed class KeyDevException : Exception
    {
        /// <summary>The ResultCode, 102 to 134.</summary>
        public int Code { get; private set; }
        /// <summary>Its name in qk_result_codes.h, "QK_E_VERIFY_USER_PIN" say.</summary>
        public string Name { get; private set; }
        /// <summary>Its sentence, as qkey prints it.</summary>
        public string Text { get; private set; }
        /// <summary>The C function that answered it, "TK_VerifyUserPin" say.</summary>
        public string Function { get; private set; }

        /// <summary>The exception for a code that a function answered.</summary>
        public KeyDevException(int code, string function)
            : base(function + ": " + ResultCodes.Name(code) + " (" + code + "): " + ResultCodes.Text(code))
        {
            Code = code;
            Name = ResultCodes.Name(code);
            Text = ResultCodes.Text(code);
            Function = function;
        }
    }

    /// <summary>The raw layer: the 25 functions of qk_keydev.h, one for one, in its order. Texts
    /// (const char *) go as NUL-terminated bytes in the library's code page (LibraryText); out
    /// parameters are out; buffers are byte arrays. The project's tests compare every declaration
    /// with the header.</summary>
    public static class NativeMethods
    {
        /// <summary>The library's name, as the runtime looks for it: QK_KeyDev.dll,
        /// libQK_KeyDev.so.</summary>
        public const string Library = "QK_KeyDev";

        /// <summary>The calling convention of every function, chosen here once: the platform's
        /// own, which is stdcall on x86 Windows (QK_API) and the C convention elsewhere, as the
        /// native library has it.</summary>
        public const CallingConvention Convention = CallingConvention.Winapi;

        /// <summary>QK_ReaderChangeCallback: called with the C calling convention on every
        /// platform (QK_CALLBACK), on the watcher's own thread.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void ReaderChangeCallback(int change);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_ConnectDev(int slot, out uint deviceId); // 1
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_DisconnectDev(uint deviceId); // 2
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_EnumDevice([Out] int[] slots, out int count); // 22
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_CreateFile(uint deviceId, uint fileId, uint deleteCondition, uint readCondition,
                                               uint writeCondition, uint size); // 3
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_WriteFile(uint deviceId, uint fileId, byte[] data, int length); // 4
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_ReadFile(uint deviceId, uint fileId, [Out] byte[] buffer, out int length); // 5
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_DeleteFile(uint deviceId, uint fileId); // 6
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_HasFileExist(uint deviceId, uint fileId, out int exists); // 7
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_GetFreeSize(uint deviceId, out uint size); // 15
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_Erase(uint deviceId); // 16
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_CheckStructure(uint deviceId); // 17
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_VerifyUserPin(uint deviceId, byte[] pin); // 8
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_ChangeUserPin(uint deviceId, byte[] oldPin, byte[] newPin); // 9
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_ReWriteUserPin(uint deviceId, byte[] soPin, byte[] newUserPin); // 10
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_VerifySOPin(uint deviceId, byte[] soPin); // 11
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_ChangeSOPin(uint deviceId, byte[] oldSoPin, byte[] newSoPin); // 12
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_GetPinInfo(uint deviceId, int kind, out int value); // 23
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_GetSerial(uint deviceId, [Out] byte[] serialText); // 13
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_GetTotalSize(uint deviceId, out uint size); // 14
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_RegAllCertToIE(uint deviceId); // 18
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_RegCertToIE(uint deviceId, byte[] subjectName); // 19
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_UnRegAllCertFromIE(uint deviceId); // 20
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_UnRegCertFromIE(uint deviceId, byte[] subjectName); // 21
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_ClearSecureState(); // 25
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int TK_WaiteForChange(ReaderChangeCallback callback); // 24

        /// <summary>TK_GetSerial writes 8 hexadecimal digits and a NUL.</summary>
        public const int SerialTextSize = 9;

        /// <summary>The longest content a file can hold, and so a buffer TK_ReadFile never
        /// overruns.</summary>
        public const int LongestFile = 65535;
    }

    /// <summary>Texts as the NUL-terminated bytes the library reads: in its code page, the ANSI
    /// code page on Windows and Windows-1252 natively (the native library's own). A character the
    /// code page lacks, or a NUL, which would end the text early, is refused: the library would
    /// otherwise get another text than the caller gave.</summary>
    public static class LibraryText
    {
        internal static readonly bool OnWindows = Path.DirectorySeparatorChar == '\\';

        // 0x80 to 0x9F of Windows-1252; the five unassigned bytes stand for themselves, as the
        // library maps them.
        static readonly char[] HighControls =
        {
            '\u20AC', '\u0081', '\u201A', '\u0192', '\u201E', '\u2026', '\u2020', '\u2021', '\u02C6', '\u2030',
            '\u0160', '\u2039', '\u0152', '\u008D', '\u017D', '\u008F', '\u0090', '\u2018', '\u2019', '\u201C',
            '\u201D', '\u2022', '\u2013', '\u2014', '\u02DC', '\u2122', '\u0161', '\u203A', '\u0153', '\u009D',
            '\u017E', '\u0178',
        };

        /// <summary>The bytes of a text with its NUL; null stays null (the library answers a null
        /// text with the length error of that argument).</summary>
        public static byte[] Encode(string value, string what)
        {
            if (value == null) return null;
            if (value.IndexOf('\0') >= 0)
                throw new ArgumentException(what + " holds a NUL character, which would end the text there", what);
            byte[] bytes = OnWindows ? Ansi(value) : Windows1252(value);
            if (bytes == null)
                throw new ArgumentException(what + " has characters outside the library's code page", what);
            return bytes;
        }

        static byte[] Windows1252(string value)
        {
            byte[] bytes = new byte[value.Length + 1];
            for (int i = 0; i < value.Length; ++i)
            {
                char c = value[i];
                int high = Array.IndexOf(HighControls, c);
                if (high >= 0) bytes[i] = (byte)(0x80 + high);
                else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) bytes[i] = (byte)c;
                else return null;
            }
            return bytes;
        }

        // The system's own conversion, as a C program's texts; a text that does not come back
        // the same had characters the code page lacks.
        static byte[] Ansi(string value)
        {
            IntPtr native = Marshal.StringToHGlobalAnsi(value);
            try
            {
                if (Marshal.PtrToStringAnsi(native) != value) return null;
                int length = 0;
                while (Marshal.ReadByte(native, length) != 0) ++length;
                byte[] bytes = new byte[length + 1];
                Marshal.Copy(native, bytes, 0, length);
                return bytes;
            }
            finally
            {
                Marshal.FreeHGlobal(native);
            }
        }
    }

    /// <summary>QK_KeyDev: the token's functions, each throwing KeyDevException on failure.
    /// Every call finds the token by its DeviceId, opens and resets it, and closes it before it
    /// returns; nothing is kept between calls but the PIN session values (which PINs were proven in
    /// this process, for every token and every KeyDev) and the watch callback. Any method may be
    /// called from several threads at once.</summary>
    public sealed class KeyDev
    {
        // Every callback given to TK_WaiteForChange, for the life of the process: a watcher still
        // running calls the callback given last, and one may run long after the call that
        // started it. A collected delegate would leave the library a dangling pointer.
        static readonly List<NativeMethods.ReaderChangeCallback> WatchCallbacks =
            new List<NativeMethods.ReaderChangeCallback>();

        static void Check(string function, int code)
        {
            if (code != 0) throw new KeyDevException(code, function);
        }

        // --- Device sessions ----------------------------------------------------------------

        /// <summary>The number of slots (0 to 4) that hold a token (TK_EnumDevice). Each slot is
        /// opened and closed again; no reset is sent.</summary>
        public int EnumDevices()
        {
            int count;
            Check("TK_EnumDevice", NativeMethods.TK_EnumDevice(null, out count));
            return count;
        }

        /// <summary>The slots that hold a token, in ascending order (TK_EnumDevice).</summary>
        public int[] Slots()
        {
            int[] slots = new int[4];
            int count;
            Check("TK_EnumDevice", NativeMethods.TK_EnumDevice(slots, out count));
            Array.Resize(ref slots, Math.Max(0, Math.Min(count, 4)));
            return slots;
        }

        /// <summary>The DeviceId of the token in a slot (TK_ConnectDev); nothing is recorded. The
        /// DeviceId stays the same while the token moves between slots.</summary>
        /// <exception cref="KeyDevException">QK_E_CONNECT (102): no token in that slot, its reset or
        /// device information failed, or it reports DeviceId 0.</exception>
        public uint Connect(int slot)
        {
            uint deviceId;
            Check("TK_ConnectDev", NativeMethods.TK_ConnectDev(slot, out deviceId));
            return deviceId;
        }

        /// <summary>Forgets the PINs proven in this process, for every token (TK_DisconnectDev).
        /// The token is not contacted: any non-zero DeviceId works.</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103) for DeviceId 0.</exception>
        public void Disconnect(uint deviceId)
        {
            Check("TK_DisconnectDev", NativeMethods.TK_DisconnectDev(deviceId));
        }

        // --- Device information -------------------------------------------------------------

        /// <summary>The token's serial number as 8 upper-case hexadecimal digits
        /// (TK_GetSerial).</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_GET_SERIAL (120).</exception>
        public string Serial(uint deviceId)
        {
            byte[] text = new byte[NativeMethods.SerialTextSize];
            Check("TK_GetSerial", NativeMethods.TK_GetSerial(deviceId, text));
            int length = Array.IndexOf(text, (byte)0);
            return System.Text.Encoding.ASCII.GetString(text, 0, length < 0 ? text.Length : length);
        }

        /// <summary>The total size of the token's application directory in bytes
        /// (TK_GetTotalSize).</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_TOTAL_SIZE (121).</exception>
        public uint TotalSize(uint deviceId)
        {
            uint size;
            Check("TK_GetTotalSize", NativeMethods.TK_GetTotalSize(deviceId, out size));
            return size;
        }

        /// <summary>The room left in the file store in bytes (TK_GetFreeSize). A new file costs its
        /// size + 130 bytes, and the store keeps 256 bytes back; neither is subtracted.</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_FREE_SIZE (122);
        /// QK_E_FILE_NOT_FOUND (127) the directory file exists but cannot be read.</exception>
        public uint FreeSize(uint deviceId)
        {
            uint size;
            Check("TK_GetFreeSize", NativeMethods.TK_GetFreeSize(deviceId, out size));
            return size;
        }

        // --- PINs ---------------------------------------------------------------------------
        // A user PIN has 2 to 16 bytes in the library's code page, of which only the first 8
        // count; an SO PIN 1 to 16. The library does not tell how many tries are left.

        /// <summary>Verifies the user PIN and keeps it for this process (TK_VerifyUserPin). The
        /// user PIN's flag and text are cleared first, whatever the outcome; on success files that
        /// ask for the user PIN can be used, on every token, until Disconnect, the next
        /// VerifyUserPin or ChangeUserPin, or a file operation whose card refuses it.</summary>
        /// <exception cref="KeyDevException">QK_E_USER_PIN_LENGTH (105) not 2 to 16 bytes (nothing
        /// sent); QK_E_NO_DEVICE (103); QK_E_VERIFY_USER_PIN (112) wrong or blocked PIN or a card
        /// error (a wrong PIN spends one of the card's tries).</exception>
        public void VerifyUserPin(uint deviceId, string pin)
        {
            Check("TK_VerifyUserPin", NativeMethods.TK_VerifyUserPin(deviceId, LibraryText.Encode(pin, "pin")));
        }

        /// <summary>Changes the user PIN, proving the old one in the same command
        /// (TK_ChangeUserPin). The user PIN's flag is cleared whatever the outcome.</summary>
        /// <exception cref="KeyDevException">QK_E_USER_PIN_LENGTH (105); QK_E_NO_DEVICE (103);
        /// QK_E_CHANGE_USER_PIN (114) wrong or blocked old PIN (a try spent) or a card
        /// error.</exception>
        public void ChangeUserPin(uint deviceId, string oldPin, string newPin)
        {
            Check("TK_ChangeUserPin", NativeMethods.TK_ChangeUserPin(deviceId, LibraryText.Encode(oldPin, "oldPin"),
                                                                     LibraryText.Encode(newPin, "newPin")));
        }

        /// <summary>Sets a new user PIN with the SO PIN, without the old one
        /// (TK_ReWriteUserPin): what unblocks a blocked user PIN. An earlier VerifyUserPin stays in
        /// force with the new PIN.</summary>
        /// <exception cref="KeyDevException">QK_E_SO_PIN_LENGTH (106) tested first;
        /// QK_E_USER_PIN_LENGTH (105); QK_E_NO_DEVICE (103); QK_E_REWRITE_USER_PIN (118) wrong or
        /// blocked SO PIN (a try spent) or a card error.</exception>
        public void ResetUserPin(uint deviceId, string soPin, string newPin)
        {
            Check("TK_ReWriteUserPin", NativeMethods.TK_ReWriteUserPin(deviceId, LibraryText.Encode(soPin, "soPin"),
                                                                       LibraryText.Encode(newPin, "newPin")));
        }

        /// <summary>Verifies the SO PIN and keeps it for this process (TK_VerifySOPin); its flag
        /// and text are cleared first, whatever the outcome.</summary>
        /// <exception cref="KeyDevException">QK_E_SO_PIN_LENGTH (106) not 1 to 16 bytes;
        /// QK_E_NO_DEVICE (103); QK_E_VERIFY_SO_PIN (115) wrong or blocked SO PIN (a try spent) or
        /// a card error.</exception>
        public void VerifySoPin(uint deviceId, string pin)
        {
            Check("TK_VerifySOPin", NativeMethods.TK_VerifySOPin(deviceId, LibraryText.Encode(pin, "pin")));
        }

        /// <summary>Changes the SO PIN, proving the old one in the same command (TK_ChangeSOPin).
        /// The SO PIN's flag is cleared whatever the outcome.</summary>
        /// <exception cref="KeyDevException">QK_E_SO_PIN_LENGTH (106); QK_E_NO_DEVICE (103);
        /// QK_E_CHANGE_SO_PIN (117) wrong or blocked old SO PIN (a try spent) or a card
        /// error.</exception>
        public void ChangeSoPin(uint deviceId, string oldPin, string newPin)
        {
            Check("TK_ChangeSOPin", NativeMethods.TK_ChangeSOPin(deviceId, LibraryText.Encode(oldPin, "oldPin"),
                                                                 LibraryText.Encode(newPin, "newPin")));
        }

        /// <summary>Both PIN values of the token's application information (TK_GetPinInfo, kinds
        /// 0 and 1).</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_PIN_INFO (134).</exception>
        public PinInfo PinInfo(uint deviceId)
        {
            int kind0, kind1;
            Check("TK_GetPinInfo", NativeMethods.TK_GetPinInfo(deviceId, 0, out kind0));
            Check("TK_GetPinInfo", NativeMethods.TK_GetPinInfo(deviceId, 1, out kind1));
            return new PinInfo(kind0, kind1);
        }

        // --- File store ---------------------------------------------------------------------
        // Up to 30 files, each named by a FileId of 0 to 65535, in a store the library makes on
        // the token's first CreateFile.

        /// <summary>Creates a file of size bytes with its three access conditions (TK_CreateFile),
        /// taken by name here; the C function takes them in the order delete, read, write. A
        /// FileId in use already is left as it is, its size and conditions too, and the call
        /// succeeds. A new file holds up to size + 128 bytes. No PIN is needed.</summary>
        /// <exception cref="KeyDevException">QK_E_FILE_ID (124) fileId above 65535;
        /// QK_E_ACCESS_CONDITION (125); QK_E_CREATE_FILE (123) size above 65405, no room, 30 files
        /// in use, or the card refused; QK_E_NO_DEVICE (103).</exception>
        public void CreateFile(uint deviceId, uint fileId, uint size, Access read = Access.Free,
                               Access write = Access.Free, Access delete = Access.Free)
        {
            Check("TK_CreateFile", NativeMethods.TK_CreateFile(deviceId, fileId, (uint)delete, (uint)read,
                                                               (uint)write, size));
        }

        /// <summary>Replaces the whole content of a file (TK_WriteFile). The content is checked
        /// against the file's capacity before anything is written or any PIN presented.</summary>
        /// <exception cref="KeyDevException">QK_E_FILE_ID (124); QK_E_WRITE_FILE (126) too long,
        /// the store unreadable, the cached PIN refused (then forgotten) or a card error;
        /// QK_E_NO_DEVICE (103); QK_E_FILE_NOT_FOUND (127); QK_E_PIN_REQUIRED (128).</exception>
        public void WriteFile(uint deviceId, uint fileId, byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            Check("TK_WriteFile", NativeMethods.TK_WriteFile(deviceId, fileId, data.Length == 0 ? null : data,
                                                             data.Length));
        }

        /// <summary>The whole content of a file (TK_ReadFile, its length first). The content is
        /// then read into a buffer of 65535 bytes, which no file overruns: another program may
        /// write the file between the two calls. What the second call read is returned
        /// whole.</summary>
        /// <exception cref="KeyDevException">QK_E_FILE_ID (124); QK_E_READ_FILE (129) the stored
        /// length above the capacity, the store unreadable, the cached PIN refused (then forgotten)
        /// or a card error; QK_E_NO_DEVICE (103); QK_E_FILE_NOT_FOUND (127); QK_E_PIN_REQUIRED
        /// (128).</exception>
        public byte[] ReadFile(uint deviceId, uint fileId)
        {
            int length;
            Check("TK_ReadFile", NativeMethods.TK_ReadFile(deviceId, fileId, null, out length));
            if (length == 0) return new byte[0];
            byte[] buffer = new byte[NativeMethods.LongestFile];
            Check("TK_ReadFile", NativeMethods.TK_ReadFile(deviceId, fileId, buffer, out length));
            if (length < 0 || length > buffer.Length)
                throw new InvalidOperationException("TK_ReadFile reported " + length + " bytes, more than any file holds");
            Array.Resize(ref buffer, length);
            return buffer;
        }

        /// <summary>Deletes a file; its data file stays for a later CreateFile to reuse
        /// (TK_DeleteFile). The delete condition's PIN is presented to the card again.</summary>
        /// <exception cref="KeyDevException">QK_E_FILE_ID (124); QK_E_NO_DEVICE (103);
        /// QK_E_FILE_NOT_FOUND (127); QK_E_PIN_REQUIRED (128); QK_E_DELETE_FILE (130).</exception>
        public void DeleteFile(uint deviceId, uint fileId)
        {
            Check("TK_DeleteFile", NativeMethods.TK_DeleteFile(deviceId, fileId));
        }

        /// <summary>Whether a file exists (TK_HasFileExist); no access condition is looked at.
        /// False when the library answers QK_E_FILE_NOT_FOUND (127), which it answers both for a
        /// file that is not there and for any failure after the argument checks: absence and
        /// failure look alike.</summary>
        /// <exception cref="KeyDevException">QK_E_FILE_ID (124); QK_E_NO_DEVICE (103).</exception>
        public bool FileExists(uint deviceId, uint fileId)
        {
            int exists;
            int code = NativeMethods.TK_HasFileExist(deviceId, fileId, out exists);
            if (code == 127) return false;
            Check("TK_HasFileExist", code);
            return exists == 1;
        }

        /// <summary>Erases the file store, protected files included; no PIN asked
        /// (TK_Erase).</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_ERASE (111).</exception>
        public void Erase(uint deviceId)
        {
            Check("TK_Erase", NativeMethods.TK_Erase(deviceId));
        }

        /// <summary>Checks that the token carries its application list file
        /// (TK_CheckStructure).</summary>
        /// <exception cref="KeyDevException">QK_E_STRUCTURE (131); QK_E_NO_DEVICE (103).</exception>
        public void CheckStructure(uint deviceId)
        {
            Check("TK_CheckStructure", NativeMethods.TK_CheckStructure(deviceId));
        }

        // --- Certificates -------------------------------------------------------------------

        /// <summary>Publishes the token's certificates into the current user's "MY" store, all or
        /// those whose subject's simple display name equals subject byte for byte
        /// (TK_RegAllCertToIE, TK_RegCertToIE). Natively the registry and the store live in the
        /// process.</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_REGISTER_CERTS (132) the
        /// token, its reader's device name or its serial could not be read.</exception>
        public void RegisterCerts(uint deviceId, string subject = null)
        {
            if (subject == null)
                Check("TK_RegAllCertToIE", NativeMethods.TK_RegAllCertToIE(deviceId));
            else
                Check("TK_RegCertToIE", NativeMethods.TK_RegCertToIE(deviceId, LibraryText.Encode(subject, "subject")));
        }

        /// <summary>Withdraws what was published for the token's reader, all (the records go too)
        /// or one subject's (the records stay) (TK_UnRegAllCertFromIE,
        /// TK_UnRegCertFromIE).</summary>
        /// <exception cref="KeyDevException">QK_E_NO_DEVICE (103); QK_E_UNREGISTER_CERTS (133)
        /// nothing is registered from this reader, or the token or its device name could not be
        /// read.</exception>
        public void UnregisterCerts(uint deviceId, string subject = null)
        {
            if (subject == null)
                Check("TK_UnRegAllCertFromIE", NativeMethods.TK_UnRegAllCertFromIE(deviceId));
            else
                Check("TK_UnRegCertFromIE",
                      NativeMethods.TK_UnRegCertFromIE(deviceId, LibraryText.Encode(subject, "subject")));
        }

        /// <summary>Makes Windows forget its cached SSL/TLS state (TK_ClearSecureState); natively
        /// there is nothing to clear.</summary>
        public void ClearSecureChannelCache()
        {
            Check("TK_ClearSecureState", NativeMethods.TK_ClearSecureState());
        }

        // --- Reader change watch ------------------------------------------------------------

        /// <summary>Starts a watcher that calls callback once at the next reader change
        /// (TK_WaiteForChange): it counts the readers before this returns, looks again every 500
        /// ms and at the first difference calls callback on its own thread, then ends. Every
        /// watcher still running calls the callback given last. The callback is kept for the life
        /// of the process (a watcher may call it long after this call); an exception it throws is
        /// written to the standard error and goes no further, since nothing on the watcher's
        /// thread could catch it.</summary>
        public void Watch(Action<ReaderChange> callback)
        {
            if (callback == null) throw new ArgumentNullException("callback");
            NativeMethods.ReaderChangeCallback native = change =>
            {
                try
                {
                    callback((ReaderChange)change);
                }
                catch (Exception e)
                {
                    Console.Error.WriteLine("QkKeyDev: the watch callback threw " + e);
                }
            };
            lock (WatchCallbacks) WatchCallbacks.Add(native);
            Check("TK_WaiteForChange", NativeMethods.TK_WaiteForChange(native));
        }
    }

    /// <summary>A PIN record of an application DF (VT_PIN_USER, VT_PIN_SO).</summary>
    public enum Pin
    {
        /// <summary>The user PIN.</summary>
        User = 0,
        /// <summary>The SO PIN (the SO key).</summary>
        So = 1,
    }

    /// <summary>A PIN's tries counter.</summary>
    public struct PinTries
    {
        /// <summary>Tries left; 0 means blocked.</summary>
        public readonly int Left;
        /// <summary>The most tries it can have.</summary>
        public readonly int Max;
        /// <summary>Both values.</summary>
        public PinTries(int left, int max) { Left = left; Max = max; }
    }

    /// <summary>A control function answered a negative result of VT_RESULTS.</summary>
    public sealed class VirtualTokenException : Exception
    {
        /// <summary>The result, VT_ERR_NO_TOKEN (-2) say.</summary>
        public int Result { get; private set; }
        /// <summary>Its name, "VT_ERR_NO_TOKEN".</summary>
        public string Name { get; private set; }
        /// <summary>Its sentence, "no token in that slot".</summary>
        public string Text { get; private set; }
        /// <summary>The control function, "VtPullToken" say.</summary>
        public string Function { get; private set; }
        /// <summary>For a folder, image or duplicate DeviceId, what VtLastProblem tells; else "".</summary>
        public string Problem { get; private set; }

        /// <summary>The exception for a result that a function answered.</summary>
        public VirtualTokenException(int result, string name, string text, string function, string problem)
            : base(function + ": " + name + " (" + result + "): " + text + (problem.Length > 0 ? " (" + problem + ")" : ""))
        {
            Result = result;
            Name = name;
            Text = text;
            Function = function;
            Problem = problem;
        }
    }

    /// <summary>The teardown could not withdraw everything; Problems says what is left.</summary>
    public sealed class WithdrawException : Exception
    {
        /// <summary>What failed.</summary>
        public string[] Problems { get; private set; }

        /// <summary>The exception for what failed.</summary>
        public WithdrawException(string[] problems) : base("teardown: " + string.Join("; ", problems))
        {
            Problems = problems;
        }
    }

    /// <summary>The raw layer of the control interface: the functions of vtoken_control.h that
    /// VirtualToken uses, each a delegate field named after its function and declared as the
    /// header declares it, taken from the loaded library by that name. All use the C calling
    /// convention (VT_API). Texts go as NUL-terminated bytes, paths as the system's text; the
    /// project's tests compare every declaration with the header.</summary>
    public sealed class VtNativeMethods
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr VtResultNameFn(int result);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr VtResultTextFn(int result);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr VtImageDirFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtInitFolderFn([MarshalAs(UnmanagedType.LPStr)] string dir);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtLastProblemFn([Out] byte[] text, uint capacity);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtResetFolderFn(int withDefaultToken);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtPlugNewTokenFn(int slot, uint deviceId, byte[] serial4, byte[] deviceName, uint flags, out uint deviceIdUsed);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtSetUniqueIdentitiesFn(int on);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtPullTokenFn(int slot);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtPlugBackTokenFn(int fromSlot, int toSlot);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtRemoveTokenFn(int slot);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtTokenPresentFn(int slot);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtSlotMaskFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtGetSerialFn(int slot, [Out] byte[] serial4);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtSetExtraReadersFn(int count);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtPersonaliseFn(int slot, byte[] userPin, byte[] soPin);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtSetPinMaxTriesFn(int slot, byte[] dfPath, int which, int maxTries);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtGetPinTriesFn(int slot, byte[] dfPath, int which, out int triesLeft, out int maxTries);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtBlockPinFn(int slot, byte[] dfPath, int which);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtUnblockPinFn(int slot, byte[] dfPath, int which);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtReadFileFn(int slot, byte[] path, [Out] byte[] buffer, uint capacity, out uint size);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtPutContainerFn(int slot, int app, int container, byte[] name, byte[] exchangeCert, uint exchangeLength, byte[] signatureCert, uint signatureLength);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtFailCommandFn(uint k, ushort sw);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtFailCommandResultFn(uint k, int result);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtPullCardAtCommandFn(uint k);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtFailWritesFn(uint kinds, uint after);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void VtRefuseAuthenticateFn(int on);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void VtFailDeviceNameFn(int on);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void VtClearFaultsFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate uint VtCommandCountFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void VtLogClearFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate uint VtLogCountFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtLogTextFn(uint index, [Out] byte[] text, uint capacity);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtOpenHandleCountFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int VtOpenReaderListCountFn();

#pragma warning disable 649 // set by the constructor, by name
        public VtResultNameFn VtResultName;
        public VtResultTextFn VtResultText;
        public VtImageDirFn VtImageDir;
        public VtInitFolderFn VtInitFolder;
        public VtLastProblemFn VtLastProblem;
        public VtResetFolderFn VtResetFolder;
        public VtPlugNewTokenFn VtPlugNewToken;
        public VtSetUniqueIdentitiesFn VtSetUniqueIdentities;
        public VtPullTokenFn VtPullToken;
        public VtPlugBackTokenFn VtPlugBackToken;
        public VtRemoveTokenFn VtRemoveToken;
        public VtTokenPresentFn VtTokenPresent;
        public VtSlotMaskFn VtSlotMask;
        public VtGetSerialFn VtGetSerial;
        public VtSetExtraReadersFn VtSetExtraReaders;
        public VtPersonaliseFn VtPersonalise;
        public VtSetPinMaxTriesFn VtSetPinMaxTries;
        public VtGetPinTriesFn VtGetPinTries;
        public VtBlockPinFn VtBlockPin;
        public VtUnblockPinFn VtUnblockPin;
        public VtReadFileFn VtReadFile;
        public VtPutContainerFn VtPutContainer;
        public VtFailCommandFn VtFailCommand;
        public VtFailCommandResultFn VtFailCommandResult;
        public VtPullCardAtCommandFn VtPullCardAtCommand;
        public VtFailWritesFn VtFailWrites;
        public VtRefuseAuthenticateFn VtRefuseAuthenticate;
        public VtFailDeviceNameFn VtFailDeviceName;
        public VtClearFaultsFn VtClearFaults;
        public VtCommandCountFn VtCommandCount;
        public VtLogClearFn VtLogClear;
        public VtLogCountFn VtLogCount;
        public VtLogTextFn VtLogText;
        public VtOpenHandleCountFn VtOpenHandleCount;
        public VtOpenReaderListCountFn VtOpenReaderListCount;
#pragma warning restore 649

        /// <summary>VT_OK and the results the bindings act on (VT_RESULTS).</summary>
        public const int VT_OK = 0, VT_ERR_NO_TOKEN = -2, VT_ERR_CAPACITY = -6, VT_ERR_IMAGE = -9, VT_ERR_IO = -10,
                         VT_ERR_DUPLICATE_ID = -14;

        /// <summary>The kinds of VtFailWrites.</summary>
        public const uint VT_WRITES_IMAGE = 1, VT_WRITES_JOURNAL = 2;

        /// <summary>The library's handle.</summary>
        public IntPtr Handle { get; private set; }

        /// <summary>Every field from the loaded library, by its name.</summary>
        public VtNativeMethods(IntPtr library)
        {
            Handle = library;
            foreach (FieldInfo field in typeof(VtNativeMethods).GetFields(BindingFlags.Public | BindingFlags.Instance))
            {
                IntPtr symbol = NativeLibraries.Symbol(library, field.Name);
                if (symbol == IntPtr.Zero)
                    throw new EntryPointNotFoundException(field.Name + " is not in the virtual token's control library");
                field.SetValue(this, Marshal.GetDelegateForFunctionPointer(symbol, field.FieldType));
            }
        }
    }

    /// <summary>The system's loader, for the control library whose file is chosen at run time:
    /// LoadLibrary on Windows, dlopen elsewhere.</summary>
    public static class NativeLibraries
    {
        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string name);
        [DllImport("kernel32", CharSet = CharSet.Unicode)]
        static extern IntPtr GetModuleHandleW(string name);
        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
        static extern IntPtr GetProcAddress(IntPtr module, string name);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string name, int flags);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr library, string name);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlerror();

        const int RtldNow = 2, RtldNoLoad = 4;

        /// <summary>Loads a library by file or name; throws DllNotFoundException naming the
        /// variable that points at it.</summary>
        public static IntPtr Load(string where, string variable)
        {
            IntPtr library;
            string why;
            if (LibraryText.OnWindows)
            {
                library = LoadLibraryW(where);
                why = "error " + Marshal.GetLastWin32Error();
            }
            else
            {
                library = dlopen(where, RtldNow);
                IntPtr error = dlerror();
                why = error == IntPtr.Zero ? "" : Marshal.PtrToStringAnsi(error);
            }
            if (library == IntPtr.Zero)
                throw new DllNotFoundException("cannot load " + where + " (" + why + "); set " + variable +
                                               " to the library's file");
            return library;
        }

        /// <summary>A function's address in a loaded library, or zero.</summary>
        public static IntPtr Symbol(IntPtr library, string name)
        {
            return LibraryText.OnWindows ? GetProcAddress(library, name) : dlsym(library, name);
        }

        /// <summary>Whether control is the virtual token that the loaded QK_KeyDev uses: on
        /// Windows the first module of its name, natively the one whose functions libQK_KeyDev.so
        /// reaches through its dependency.</summary>
        public static bool UsedByKeyDev(IntPtr control, string controlName)
        {
            if (LibraryText.OnWindows)
            {
                IntPtr used = GetModuleHandleW(controlName);
                return used == IntPtr.Zero || used == control;
            }
            IntPtr keydev = dlopen("libQK_KeyDev.so.1", RtldNow | RtldNoLoad);
            if (keydev == IntPtr.Zero) return true;
            IntPtr reached = dlsym(keydev, "VtImageDir");
            return reached == IntPtr.Zero || reached == dlsym(control, "VtImageDir");
        }
    }

    /// <summary>A folder of virtual tokens and the controls of this process. Tokens and readers
    /// belong to the folder; faults, the command log and the handle counts to the process, which
    /// has one folder in use at a time: Init makes it this one's.</summary>
    public sealed class VirtualToken
    {
        /// <summary>The variable that names the control library's file.</summary>
        public const string LibraryVariable = "QK_VTOKEN_LIBRARY";

        /// <summary>The mutex under which tests of one Windows user (one Wine prefix) take turns on
        /// "MY", the same as the other test kits'.</summary>
        public const string StoreTurnMutex = @"Local\QK_KeyDev certificate store of the tests";

        static readonly object LoadLock = new object();
        static readonly Dictionary<string, VtNativeMethods> Loaded = new Dictionary<string, VtNativeMethods>();

        readonly VtNativeMethods vt;

        /// <summary>The image folder.</summary>
        public string Folder { get; private set; }

        /// <summary>The raw layer, for the control functions of the library.</summary>
        public VtNativeMethods Native { get { return vt; } }

        /// <summary>A folder of tokens, not yet used: Init makes it ready.</summary>
        /// <param name="folder">The image folder.</param>
        /// <param name="path">The control library's file; by default $QK_VTOKEN_LIBRARY, else the
        /// library beside this assembly, else QK_CardCmd.dll (Windows) or libvtoken.so.1
        /// (natively the one libQK_KeyDev.so loaded) by name.</param>
        public VirtualToken(string folder, string path = null)
        {
            if (folder == null) throw new ArgumentNullException("folder");
            Folder = folder;
            vt = LoadControl(path);
        }

        static VtNativeMethods LoadControl(string path)
        {
            bool windows = LibraryText.OnWindows;
            string name = windows ? "QK_CardCmd.dll" : "libvtoken.so.1";
            string where = path;
            if (string.IsNullOrEmpty(where)) where = Environment.GetEnvironmentVariable(LibraryVariable);
            if (string.IsNullOrEmpty(where))
            {
                string beside = Path.Combine(Path.GetDirectoryName(typeof(VirtualToken).Assembly.Location) ?? ".",
                                             windows ? "QK_CardCmd.dll" : "libvtoken.so");
                where = File.Exists(beside) ? beside : name;
            }
            lock (LoadLock)
            {
                VtNativeMethods methods;
                if (Loaded.TryGetValue(where, out methods)) return methods;
                bool byName = where.IndexOf(Path.DirectorySeparatorChar) < 0 && where.IndexOf('/') < 0;
                IntPtr library;
                if (byName && !windows)
                {
                    // The libvtoken.so.1 that libQK_KeyDev.so brings with it.
                    LoadKeyDev();
                    library = NativeLibraries.Load(where, LibraryVariable);
                }
                else
                {
                    // First, so that QK_KeyDev takes these: on Windows it imports QK_CardCmd.dll and
                    // Pemoex.dll and loads qkreader.dll by name; natively libQK_KeyDev.so needs
                    // libvtoken.so.1, which is this one.
                    string folder = Path.GetDirectoryName(where);
                    if (windows && !string.IsNullOrEmpty(folder))
                        foreach (string companion in new[] { "Pemoex.dll", "qkreader.dll" })
                            if (File.Exists(Path.Combine(folder, companion)))
                                NativeLibraries.Load(Path.Combine(folder, companion), LibraryVariable);
                    library = NativeLibraries.Load(where, LibraryVariable);
                    LoadKeyDev();
                }
                if (!NativeLibraries.UsedByKeyDev(library, name))
                    throw new DllNotFoundException(
                        "the virtual token's control library " + where + " is not the one QK_KeyDev uses: point " +
                        LibraryVariable + " at the libvtoken.so beside it (../vtoken)");
                methods = new VtNativeMethods(library);
                Loaded[where] = methods;
                return methods;
            }
        }

        static void LoadKeyDev()
        {
            Marshal.Prelink(typeof(NativeMethods).GetMethod("TK_EnumDevice"));
        }

        int Check(string function, int result)
        {
            if (result >= 0) return result;
            // VtLastProblem tells the cause of these; for the others it holds an older problem.
            byte[] problem = new byte[1024];
            if (result == VtNativeMethods.VT_ERR_IMAGE || result == VtNativeMethods.VT_ERR_IO ||
                result == VtNativeMethods.VT_ERR_DUPLICATE_ID)
                vt.VtLastProblem(problem, (uint)problem.Length);
            throw new VirtualTokenException(result, Marshal.PtrToStringAnsi(vt.VtResultName(result)),
                                            Marshal.PtrToStringAnsi(vt.VtResultText(result)), function, CText(problem));
        }

        static string CText(byte[] text)
        {
            int length = Array.IndexOf(text, (byte)0);
            return System.Text.Encoding.UTF8.GetString(text, 0, length < 0 ? text.Length : length);
        }

        static byte[] DfPath(string df) { return LibraryText.Encode(df, "df"); }

        // --- The folder ---------------------------------------------------------------------

        /// <summary>Makes the folder ready, as `vtoken init` does, and uses it in this process. A new
        /// folder (made with its parents, for the current user only) gets the default token in slot
        /// 0: user PIN 123456, SO PIN 12345678. A folder that was used is left as it is.</summary>
        public void Init() { Check("VtInitFolder", vt.VtInitFolder(Folder)); }

        /// <summary>Empties the folder in use: every token, plugged or aside, and the readers without
        /// a token; then the default token in slot 0 if asked.</summary>
        public void Reset(bool defaultToken = true) { Check("VtResetFolder", vt.VtResetFolder(defaultToken ? 1 : 0)); }

        /// <summary>Gives every token of the folder, and every token it makes later, an identity of
        /// its own (DeviceId, serial, device name), so that tests running at once never share
        /// registry records or certificate containers. Call it before anything is
        /// published.</summary>
        public void UniqueIdentities(bool on = true)
        {
            Check("VtSetUniqueIdentities", vt.VtSetUniqueIdentities(on ? 1 : 0));
        }

        // --- Tokens and readers -------------------------------------------------------------

        /// <summary>Plugs a new default token into an empty slot and returns its DeviceId; 0 for one
        /// no other token of the folder has.</summary>
        public uint Plug(int slot, uint deviceId = 0)
        {
            uint used;
            Check("VtPlugNewToken", vt.VtPlugNewToken(slot, deviceId, null, null, 0, out used));
            return used;
        }

        /// <summary>Pulls the token out of its slot and keeps it aside with all its state.</summary>
        public void Pull(int slot) { Check("VtPullToken", vt.VtPullToken(slot)); }

        /// <summary>Plugs the token pulled from slot back, into the same slot or into
        /// toSlot.</summary>
        public void Replug(int slot, int toSlot = -1)
        {
            Check("VtPlugBackToken", vt.VtPlugBackToken(slot, toSlot < 0 ? slot : toSlot));
        }

        /// <summary>Removes the token of a slot for good.</summary>
        public void Remove(int slot) { Check("VtRemoveToken", vt.VtRemoveToken(slot)); }

        /// <summary>Whether a token is plugged into a slot.</summary>
        public bool Present(int slot) { return Check("VtTokenPresent", vt.VtTokenPresent(slot)) == 1; }

        /// <summary>The slots that hold a token.</summary>
        public int[] Slots()
        {
            int mask = Check("VtSlotMask", vt.VtSlotMask());
            List<int> slots = new List<int>();
            for (int slot = 0; slot < 4; ++slot)
                if ((mask & (1 << slot)) != 0) slots.Add(slot);
            return slots.ToArray();
        }

        /// <summary>The serial number of the token in a slot, as 8 hexadecimal digits.</summary>
        public string Serial(int slot)
        {
            byte[] serial = new byte[4];
            Check("VtGetSerial", vt.VtGetSerial(slot, serial));
            return BitConverter.ToString(serial).Replace("-", "");
        }

        /// <summary>Sets the number of readers without a token (0 to 64).</summary>
        public void SetExtraReaders(int count) { Check("VtSetExtraReaders", vt.VtSetExtraReaders(count)); }

        // --- PINs ---------------------------------------------------------------------------

        /// <summary>Sets the user PIN and the SO PIN of AD01, both with all tries left.</summary>
        public void Personalise(int slot, string userPin, string soPin)
        {
            Check("VtPersonalise", vt.VtPersonalise(slot, LibraryText.Encode(userPin, "userPin"),
                                                    LibraryText.Encode(soPin, "soPin")));
        }

        /// <summary>A PIN's tries counter; Left 0 means blocked.</summary>
        public PinTries PinTries(int slot, Pin which = Pin.User, string df = "AD01")
        {
            int left, max;
            Check("VtGetPinTries", vt.VtGetPinTries(slot, DfPath(df), (int)which, out left, out max));
            return new PinTries(left, max);
        }

        /// <summary>Sets a PIN's max tries (1 to 15); the tries left become the new max.</summary>
        public void SetPinMaxTries(int slot, int maxTries, Pin which = Pin.User, string df = "AD01")
        {
            Check("VtSetPinMaxTries", vt.VtSetPinMaxTries(slot, DfPath(df), (int)which, maxTries));
        }

        /// <summary>Blocks a PIN: every proof is refused until it is reset or unblocked.</summary>
        public void BlockPin(int slot, Pin which = Pin.User, string df = "AD01")
        {
            Check("VtBlockPin", vt.VtBlockPin(slot, DfPath(df), (int)which));
        }

        /// <summary>Gives a PIN all its tries back.</summary>
        public void UnblockPin(int slot, Pin which = Pin.User, string df = "AD01")
        {
            Check("VtUnblockPin", vt.VtUnblockPin(slot, DfPath(df), (int)which));
        }

        // --- Files and certificates ---------------------------------------------------------

        /// <summary>An EF's content, without any security check ("AD01/DDFA/0001" say).</summary>
        public byte[] ReadTokenFile(int slot, string path)
        {
            byte[] where = LibraryText.Encode(path, "path");
            uint size;
            int asked = vt.VtReadFile(slot, where, null, 0, out size);
            if (asked != VtNativeMethods.VT_ERR_CAPACITY) Check("VtReadFile", asked); // the size comes either way
            byte[] buffer = new byte[Math.Max(size, 1)];
            Check("VtReadFile", vt.VtReadFile(slot, where, buffer, (uint)buffer.Length, out size));
            Array.Resize(ref buffer, (int)size);
            return buffer;
        }

        /// <summary>Puts a key container with its certificates (DER bytes) on a token, replacing
        /// what was there; RegisterCerts publishes them.</summary>
        public void PutContainer(int slot, string name, byte[] exchange = null, byte[] signature = null, int app = 0,
                                 int container = 0)
        {
            bool hasExchange = exchange != null && exchange.Length > 0;
            bool hasSignature = signature != null && signature.Length > 0;
            Check("VtPutContainer", vt.VtPutContainer(slot, app, container, LibraryText.Encode(name, "name"),
                                                      hasExchange ? exchange : null, hasExchange ? (uint)exchange.Length : 0,
                                                      hasSignature ? signature : null,
                                                      hasSignature ? (uint)signature.Length : 0));
        }

        // --- Faults (this process) ----------------------------------------------------------
        // Counted commands are the card-command library's calls except CosClose; k = 1 is the
        // next one. Each armed fault fires once; at most 16 at once.

        /// <summary>Arms the k-th command from now to do nothing and answer statusWord (0x6581
        /// say).</summary>
        public void FailCommand(uint k, ushort statusWord) { Check("VtFailCommand", vt.VtFailCommand(k, statusWord)); }

        /// <summary>Arms the k-th command to do nothing and return a negative result in the card
        /// library.</summary>
        public void FailCommandResult(uint k, int result)
        {
            Check("VtFailCommandResult", vt.VtFailCommandResult(k, result));
        }

        /// <summary>Arms a pull: the token the k-th command addresses is pulled just before it
        /// runs.</summary>
        public void PullAtCommand(uint k) { Check("VtPullCardAtCommand", vt.VtPullCardAtCommand(k)); }

        /// <summary>Fails the image folder's writes of this process as on a full disk: after
        /// `after` more writes of the kinds asked for, until FailWrites(0, false, false) or
        /// ClearFaults. With the journal's writes failing every command that would change a token
        /// answers 6581 and changes nothing; with the image's, the changes stay in the journal
        /// until the image can be written.</summary>
        public void FailWrites(uint after = 0, bool image = true, bool journal = true)
        {
            uint kinds = (image ? VtNativeMethods.VT_WRITES_IMAGE : 0) | (journal ? VtNativeMethods.VT_WRITES_JOURNAL : 0);
            Check("VtFailWrites", vt.VtFailWrites(kinds, after));
        }

        /// <summary>While on, the card's authorisation is refused: no file can be created or
        /// erased.</summary>
        public void RefuseAuthenticate(bool on = true) { vt.VtRefuseAuthenticate(on ? 1 : 0); }

        /// <summary>While on, the reader library cannot name the reader: certificates cannot be
        /// published.</summary>
        public void FailDeviceName(bool on = true) { vt.VtFailDeviceName(on ? 1 : 0); }

        /// <summary>Disarms every fault, turns both switches off and restarts the command
        /// count.</summary>
        public void ClearFaults() { vt.VtClearFaults(); }

        /// <summary>The counted commands since the last ClearFaults.</summary>
        public uint CommandCount() { return vt.VtCommandCount(); }

        // --- Command log and resources (this process) ---------------------------------------

        /// <summary>Empties the command log.</summary>
        public void ClearLog() { vt.VtLogClear(); }

        /// <summary>The command log as lines, oldest first.</summary>
        public string[] Log()
        {
            List<string> lines = new List<string>();
            byte[] text = new byte[2048];
            uint count = vt.VtLogCount();
            for (uint index = 0; index < count; ++index)
                if (vt.VtLogText(index, text, (uint)text.Length) == VtNativeMethods.VT_OK) lines.Add(CText(text));
            return lines.ToArray();
        }

        /// <summary>Card handles opened and not yet closed in this process.</summary>
        public int OpenHandles() { return vt.VtOpenHandleCount(); }

        /// <summary>Reader lists obtained and not yet destroyed in this process.</summary>
        public int OpenReaderLists() { return vt.VtOpenReaderListCount(); }

        // --- Setup and teardown -------------------------------------------------------------

        /// <summary>A test's setup: no fault, the folder made and used, emptied with the default
        /// token in slot 0 (user PIN 123456, SO PIN 12345678), identities of its own, the log
        /// empty, no PIN proven.</summary>
        public void Prepare(KeyDev keydev = null)
        {
            ClearFaults();
            Init();
            Reset(true);
            UniqueIdentities(true);
            ClearLog();
            (keydev ?? new KeyDev()).Disconnect(1);
        }

        /// <summary>Withdraws everything the folder's tokens published, as a test's teardown does:
        /// faults and switches off, every token kept aside plugged back into an empty slot
        /// (removal needs the token, whose device name names its records), then, holding the
        /// store's turn, for every token Connect, UnregisterCerts and Disconnect.
        /// QK_E_UNREGISTER_CERTS (133), nothing registered from that reader, counts as
        /// done.</summary>
        /// <exception cref="WithdrawException">After trying everything, listing what
        /// failed.</exception>
        public void Withdraw(KeyDev keydev = null)
        {
            keydev = keydev ?? new KeyDev();
            List<string> problems = new List<string>();
            ClearFaults();
            for (int from = 0; from < 4; ++from)
            {
                for (int to = 0; to < 4; ++to)
                {
                    if (vt.VtTokenPresent(to) != 0) continue;
                    int result = vt.VtPlugBackToken(from, to);
                    if (result != VtNativeMethods.VT_OK && result != VtNativeMethods.VT_ERR_NO_TOKEN)
                        problems.Add("plugging the token kept aside from slot " + from + " back: " + result);
                    break;
                }
            }
            using (StoreTurn())
            {
                for (int slot = 0; slot < 4; ++slot)
                {
                    if (vt.VtTokenPresent(slot) != 1) continue;
                    uint deviceId;
                    if (NativeMethods.TK_ConnectDev(slot, out deviceId) != 0) continue;
                    int code = NativeMethods.TK_UnRegAllCertFromIE(deviceId);
                    if (code != 0 && code != 133)
                        problems.Add("withdrawing the certificates of slot " + slot + ": " +
                                     new KeyDevException(code, "TK_UnRegAllCertFromIE").Message);
                }
            }
            keydev.Disconnect(1); // no PIN proven, for every token
            if (problems.Count > 0) throw new WithdrawException(problems.ToArray());
        }

        /// <summary>This process's turn on the user's "MY" store, among the tests that take turns;
        /// dispose of it to give the turn back. Under Wine, crypt32 writes a whole store back when a
        /// process closes one it changed, undoing what another did meanwhile: tests that publish
        /// hold the turn from the publication through their checks to the withdrawal. Windows
        /// writes each change through at once; natively the store lives in the process, and the
        /// turn is always free.</summary>
        /// <exception cref="TimeoutException">The turn did not come within
        /// timeoutMs.</exception>
        public static IDisposable StoreTurn(int timeoutMs = 60000)
        {
            return new Turn(LibraryText.OnWindows ? StoreTurnMutex : null, timeoutMs);
        }

        sealed class Turn : IDisposable
        {
            Mutex mutex;

            public Turn(string name, int timeoutMs)
            {
                if (name == null) return;
                Mutex taken = new Mutex(false, name);
                bool ours;
                try
                {
                    ours = taken.WaitOne(timeoutMs);
                }
                catch (AbandonedMutexException)
                {
                    ours = true; // a test process that held it ended: the turn is ours
                }
                if (!ours)
                {
                    taken.Dispose();
                    throw new TimeoutException("the turn on \"MY\" did not come within " + timeoutMs + " ms");
                }
                mutex = taken;
            }

            public void Dispose()
            {
                if (mutex == null) return;
                mutex.ReleaseMutex();
                mutex.Dispose();
                mutex = null;
            }
        }
    }
}
